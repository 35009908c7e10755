// internal:http: what node:http's modules share: the uncurried built-ins they call (taken when
// this module loads, so later changes to the globals do not reach them), their error codes, the
// cached Date header text, the symbols of outgoing headers and the command-line options they read.
var ReflectOwnKeys = Reflect.ownKeys;
var ReflectGetOwnPropertyDescriptor = Reflect.getOwnPropertyDescriptor;
// From a function literal: this module loads lazily, after a program may have replaced the global
// `Function`.
var FunctionPrototypeCall = (function () {}).call;
var FunctionPrototypeBind = (function () {}).bind;
var ObjectFreeze = Object.freeze;

function uncurryThis(fn) {
  return FunctionPrototypeBind.@call(FunctionPrototypeCall, fn);
}

function keyName(key) {
  if (typeof key === "symbol") {
    var description = key.description;
    if (!description || description.slice(0, 7) !== "Symbol.")
      return @undefined;
    key = description.slice(7);
    return "Symbol" + key[0].toUpperCase() + key.slice(1);
  }
  return key[0].toUpperCase() + key.slice(1);
}

// The names node's sources use: ArrayPrototypePush(array, value), MathMin(a, b), SymbolIterator...
function copyProperties(target, prefix, source, uncurry) {
  var keys = ReflectOwnKeys(source);
  for (var i = 0; i < keys.length; i++) {
    var key = keys[i];
    if (key === "constructor" || key === "caller" || key === "callee" || key === "arguments")
      continue;
    var name = keyName(key);
    if (name === @undefined)
      continue;
    var descriptor = ReflectGetOwnPropertyDescriptor(source, key);
    if ("get" in descriptor) {
      if (descriptor.get)
        target[prefix + "Get" + name] = uncurry ? uncurryThis(descriptor.get) : descriptor.get;
      if (descriptor.set)
        target[prefix + "Set" + name] = uncurry ? uncurryThis(descriptor.set) : descriptor.set;
    } else if (typeof descriptor.value === "function") {
      target[prefix + name] = uncurry ? uncurryThis(descriptor.value) : descriptor.value;
    } else if (!uncurry) {
      target[prefix + name] = descriptor.value;
    }
  }
}

var primordials = { __proto__: null };
var constructors = {
  Array, ArrayBuffer, BigInt, Boolean, DataView, Date, Error, EvalError, Float32Array, Float64Array,
  Function: FunctionPrototypeCall.constructor, Int8Array, Int16Array, Int32Array, Map, Number, Object, Promise, RangeError,
  ReferenceError, RegExp, Set, String, Symbol, SyntaxError, TypeError, URIError, Uint8Array,
  Uint8ClampedArray, Uint16Array, Uint32Array, WeakMap, WeakSet,
};
var constructorNames = ReflectOwnKeys(constructors);
for (var c = 0; c < constructorNames.length; c++) {
  var constructorName = constructorNames[c];
  var constructor = constructors[constructorName];
  primordials[constructorName] = constructor;
  copyProperties(primordials, constructorName, constructor, false);
  copyProperties(primordials, constructorName + "Prototype", constructor.prototype, true);
}
var namespaces = { JSON, Math, Reflect };
var namespaceNames = ReflectOwnKeys(namespaces);
for (var n = 0; n < namespaceNames.length; n++)
  copyProperties(primordials, namespaceNames[n], namespaces[namespaceNames[n]], false);
primordials.globalThis = globalThis;
primordials.SafeSet = Set;
primordials.SafeMap = Map;
primordials.SafeWeakMap = WeakMap;
primordials.SymbolAsyncDispose = Symbol.asyncDispose || Symbol("Symbol.asyncDispose");
primordials.SymbolDispose = Symbol.dispose || Symbol("Symbol.dispose");
primordials.uncurryThis = uncurryThis;
ObjectFreeze(primordials);

// Node's error codes as functions of their arguments (no `new`): the texts of the codes in the
// runtime's table are made there; the others carry node's texts here.
var codes = {
  ERR_HTTP_BODY_NOT_ALLOWED: () => @makeErrorWithCode(ERR_HTTP_BODY_NOT_ALLOWED),
  ERR_HTTP_CONTENT_LENGTH_MISMATCH: (actual, expected) => @makeErrorWithCode(ERR_HTTP_CONTENT_LENGTH_MISMATCH,
    "Response body's content-length of " + actual + " byte(s) does not match the content-length of " +
    expected + " byte(s) set in header"),
  ERR_HTTP_HEADERS_SENT: (what) => @makeErrorWithCode(ERR_HTTP_HEADERS_SENT, what),
  ERR_HTTP_INVALID_HEADER_VALUE: (value, name) => @makeErrorWithCode(ERR_HTTP_INVALID_HEADER_VALUE, value, name),
  ERR_HTTP_INVALID_STATUS_CODE: (code) => @makeErrorWithCode(ERR_HTTP_INVALID_STATUS_CODE, code),
  ERR_HTTP_REQUEST_TIMEOUT: () => nodeError(Error, "ERR_HTTP_REQUEST_TIMEOUT", "Request timeout"),
  ERR_HTTP_SOCKET_ASSIGNED: () => @makeErrorWithCode(ERR_HTTP_SOCKET_ASSIGNED),
  ERR_HTTP_SOCKET_ENCODING: () => nodeError(Error, "ERR_HTTP_SOCKET_ENCODING",
    "Changing the socket encoding is not allowed per RFC7230 Section 3."),
  ERR_HTTP_TRAILER_INVALID: () => @makeErrorWithCode(ERR_HTTP_TRAILER_INVALID, "Trailers are invalid with this transfer encoding"),
  ERR_INVALID_ARG_TYPE: invalidArgType,
  ERR_INVALID_ARG_VALUE: (name, value, reason) => @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, value, reason),
  ERR_INVALID_CHAR: (where, character) => @makeErrorWithCode(ERR_INVALID_CHAR, where, character),
  ERR_INVALID_HTTP_TOKEN: (label, name) => @makeErrorWithCode(ERR_INVALID_HTTP_TOKEN, label, name),
  ERR_INVALID_PROTOCOL: (protocol, expected) => @makeErrorWithCode(ERR_INVALID_PROTOCOL, protocol, expected),
  ERR_METHOD_NOT_IMPLEMENTED: (method) => @makeErrorWithCode(ERR_METHOD_NOT_IMPLEMENTED, method),
  ERR_OUT_OF_RANGE: (name, range, value) => @makeErrorWithCode(ERR_OUT_OF_RANGE, name, range, value),
  ERR_STREAM_ALREADY_FINISHED: (method) => @makeErrorWithCode(ERR_STREAM_ALREADY_FINISHED, method),
  ERR_STREAM_CANNOT_PIPE: () => @makeErrorWithCode(ERR_STREAM_CANNOT_PIPE),
  ERR_STREAM_DESTROYED: (method) => @makeErrorWithCode(ERR_STREAM_DESTROYED, method),
  ERR_STREAM_NULL_VALUES: () => @makeErrorWithCode(ERR_STREAM_NULL_VALUES),
  ERR_STREAM_WRITE_AFTER_END: () => @makeErrorWithCode(ERR_STREAM_WRITE_AFTER_END),
  ERR_UNESCAPED_CHARACTERS: (what) => @makeErrorWithCode(ERR_UNESCAPED_CHARACTERS, what),
};

var kTypes = ["string", "function", "number", "object", "Function", "Object", "boolean", "bigint", "symbol"];
var classRegExp = /^([A-Z][a-z0-9]*)+$/;

function listText(items, prefix) {
  if (items.length > 2)
    return prefix + items.slice(0, -1).join(", ") + ", or " + items[items.length - 1];
  if (items.length === 2)
    return prefix + items[0] + " or " + items[1];
  return items[0];
}

// Node's text for a list of expected types, instances and other values ("must be of type string
// or an instance of Buffer or Uint8Array"); the received part is the runtime's.
function invalidArgType(name, expected, value) {
  if (typeof expected === "string")
    return @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, expected, value);
  var error = @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string", value);
  var types = [];
  var instances = [];
  var other = [];
  for (var i = 0; i < expected.length; i++) {
    var item = expected[i];
    if (kTypes.indexOf(item) !== -1)
      types.push(item.toLowerCase());
    else if (classRegExp.test(item))
      instances.push(item);
    else
      other.push(item);
  }
  if (instances.length > 0 && types.indexOf("object") !== -1) {
    types.splice(types.indexOf("object"), 1);
    instances.push("Object");
  }
  var text = "";
  if (types.length > 0) {
    text += types.length === 1 ? "of type " + types[0] : listText(types, "one of type ");
    if (instances.length > 0 || other.length > 0)
      text += " or ";
  }
  if (instances.length > 0) {
    text += "an instance of " + (instances.length > 2 ? instances.slice(0, -1).join(", ") + ", or " + instances[instances.length - 1] : instances.join(" or "));
    if (other.length > 0)
      text += " or ";
  }
  if (other.length > 0) {
    if (other.length === 1)
      text += (other[0].toLowerCase() !== other[0] ? "an " : "") + other[0];
    else
      text += listText(other, "one of ");
  }
  var message = error.message;
  var start = message.indexOf(" must be of type string");
  error.message = message.slice(0, start) + " must be " + text + message.slice(start + 23);
  return error;
}

function nodeError(Base, code, message) {
  var error = new Base(message);
  error.code = code;
  return error;
}

// "socket hang up" and the other resets of a connection the peer dropped.
function ConnResetException(message) {
  return nodeError(Error, "ECONNRESET", message);
}

var utcCache;
function utcDate() {
  if (!utcCache) {
    var d = new Date();
    utcCache = d.toUTCString();
    setTimeout(resetCache, 1000 - d.getMilliseconds()).unref();
  }
  return utcCache;
}

function resetCache() {
  utcCache = @undefined;
}

// The node options the HTTP modules read: from the command line, as node takes them.
function getOptionValue(name) {
  var argv = process.execArgv || [];
  var execArgv = argv.concat((process.env.NODE_OPTIONS || "").split(" "));
  if (name === "--insecure-http-parser")
    return execArgv.indexOf("--insecure-http-parser") !== -1;
  // The command line's value, kept by the runtime where the native parsers read it.
  if (name === "--max-http-header-size")
    return @lazy(get_max_http_header_size)();
  return @undefined;
}

var parserBinding;
// The native HTTP/1 parser (HTTPParser, ConnectionsList, methods).
function httpParserBinding() {
  if (parserBinding === @undefined) {
    parserBinding = process.binding("http_parser");
    followParserResources(parserBinding.HTTPParser);
  }
  return parserBinding;
}

// A parser is an async resource from its initialize (node's HTTPINCOMINGMESSAGE for a request
// parser, HTTPCLIENTREQUEST for a response one) to its close or its free: each of its callbacks
// (message begin, headers, body, message complete) that an execute or a finish calls runs as it.
function followParserResources(HTTPParser) {
  var callbackKeys = [HTTPParser.kOnMessageBegin | 0, HTTPParser.kOnHeaders | 0, HTTPParser.kOnHeadersComplete | 0,
    HTTPParser.kOnBody | 0, HTTPParser.kOnMessageComplete | 0];
  function runAsRecord(parser, record, method, args) {
    var wrapped = [];
    for (var key of callbackKeys) {
      let callback = parser[key];
      if (typeof callback !== "function")
        continue;
      let wrapper = function(...callbackArgs) {
        return asyncResources.run(record, callback, this, ...callbackArgs);
      };
      parser[key] = wrapper;
      wrapped.push(key, callback, wrapper);
    }
    try {
      return method.@apply(parser, args);
    } finally {
      // A callback that set another one in its place keeps it.
      for (var i = 0; i < wrapped.length; i += 3) {
        if (parser[wrapped[i]] === wrapped[i + 2])
          parser[wrapped[i]] = wrapped[i + 1];
      }
    }
  }
  var proto = HTTPParser.prototype;
  var nativeInitialize = proto.initialize;
  var nativeExecute = proto.execute;
  var nativeFinish = proto.finish;
  var nativeClose = proto.close;
  var REQUEST = HTTPParser.REQUEST;
  proto.initialize = function initialize(type, resource, ...rest) {
    var result = nativeInitialize.@call(this, type, resource, ...rest);
    // What it parses belongs to the code that set it up (a request reusing a kept socket).
    this[kParserContext] = getAsyncContext();
    endParserResource(this);
    if (asyncResources.active)
      this[kParserRecord] = asyncResources.init(type === REQUEST ? "HTTPINCOMINGMESSAGE" : "HTTPCLIENTREQUEST", resource);
    return result;
  };
  proto.execute = function execute(...args) {
    return runParser(this, nativeExecute, args);
  };
  proto.finish = function finish(...args) {
    return runParser(this, nativeFinish, args);
  };
  function runParser(parser, method, args) {
    var context = parser[kParserContext];
    var previous = getAsyncContext();
    if (context === previous) {
      var record = parser[kParserRecord];
      return record === @undefined ? method.@apply(parser, args) : runAsRecord(parser, record, method, args);
    }
    setAsyncContext(context);
    try {
      var record = parser[kParserRecord];
      return record === @undefined ? method.@apply(parser, args) : runAsRecord(parser, record, method, args);
    } finally {
      setAsyncContext(previous);
    }
  }
  proto.close = function close(...args) {
    endParserResource(this);
    handOverWaitingHandle(this);
    return nativeClose.@apply(this, args);
  };
  // A socket still connecting has a stand-in handle: the parser waits on it, and the socket hands
  // it its own handle once connected.
  var nativeConsume = proto.consume;
  var nativeUnconsume = proto.unconsume;
  proto.consume = function consume(handle) {
    handOverWaitingHandle(this);
    if (handle !== null && typeof handle === "object" && kConsumerWaiting in handle) {
      handle[kConsumerWaiting] = this;
      this[kWaitingHandle] = handle;
      return true;
    }
    return nativeConsume.@call(this, handle);
  };
  proto.unconsume = function unconsume() {
    handOverWaitingHandle(this);
    return nativeUnconsume.@call(this);
  };
}

var kConsumerWaiting = Symbol("kConsumerWaiting");
var kWaitingHandle = Symbol("kWaitingHandle");
function handOverWaitingHandle(parser) {
  var handle = parser[kWaitingHandle];
  if (handle === @undefined)
    return;
  parser[kWaitingHandle] = @undefined;
  if (handle[kConsumerWaiting] === parser)
    handle[kConsumerWaiting] = null;
}

var kEmptyObject = ObjectFreeze({ __proto__: null });

function once(callback) {
  var called = false;
  return function(...args) {
    if (called)
      return;
    called = true;
    return callback.@apply(this, args);
  };
}

var debugFunction;
// NODE_DEBUG=http as node's debuglog. The server calls it several times a request: with the section
// off (null once resolved) a call only tests, where forwarding rest arguments made two arrays.
function debug() {
  if (debugFunction === @undefined) {
    var logger = require("node:util").debuglog("http");
    debugFunction = logger.enabled ? logger : null;
  }
  if (debugFunction !== null)
    debugFunction.@apply(@undefined, arguments);
}

// While a hook listens, the resources `block` makes are triggered by the given id's (a socket's).
function defaultTriggerAsyncIdScope(triggerAsyncId, block, ...args) {
  if (!asyncResources.active || typeof triggerAsyncId !== "number" || triggerAsyncId <= 0)
    return block(...args);
  return asyncResources.withTriggerId(triggerAsyncId, block, ...args);
}

// Whether an async hook listens (the resources of node:net's road are what it sees).
function asyncHooksActive() {
  return !!asyncResources.active;
}

// The id of a socket's handle (set by node:net while a hook listens), or a new one, as node's.
function getOrSetAsyncId(object) {
  if (object[async_id_symbol] === @undefined)
    object[async_id_symbol] = asyncResources.newAsyncId ? asyncResources.newAsyncId() : -1;
  return object[async_id_symbol];
}
var async_id_symbol = Symbol("async_id_symbol");

var asyncResources = @lazy(async_resource_state);
var kParserRecord = Symbol("kParserRecord");
var kParserContext = Symbol("kParserContext");
var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;

function endParserResource(parser) {
  var record = parser[kParserRecord];
  if (record !== @undefined) {
    parser[kParserRecord] = @undefined;
    asyncResources.destroy(record);
  }
}

var traceEventId = 0;
function getNextTraceEventId() {
  return ++traceEventId;
}

function isTraceHTTPEnabled() {
  return false;
}

function traceBegin() {}
function traceEnd() {}

// Timed work of node:http, node:net and node:dns as node:perf_hooks entries, for observers of its type.
var performanceSink = require("internal:shared").performanceSink;
function hasObserver(type) {
  return performanceSink.observes(type);
}
function startPerf(target, key, context = {}) {
  target[key] = { ...context, startTime: performanceSink.now() };
}
function stopPerf(target, key, context = {}) {
  var started = target[key];
  if (!started)
    return;
  target[key] = @undefined;
  var startTime = started.startTime;
  performanceSink.enqueue(started.name, started.type, startTime, performanceSink.now() - startTime,
    { ...started.detail, ...context.detail });
}

var TIMEOUT_MAX = 2 ** 31 - 1;
function getTimerDuration(msecs, name) {
  require("internal:validators").validateNumber(msecs, name);
  if (msecs < 0 || !Number.isFinite(msecs))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, "a non-negative finite number", msecs);
  if (msecs > TIMEOUT_MAX) {
    process.emitWarning(msecs + " does not fit into a 32-bit signed integer.\nTimer duration was truncated to " +
      TIMEOUT_MAX + ".", "TimeoutOverflowWarning");
    return TIMEOUT_MAX;
  }
  return msecs;
}

function deprecate(fn, message, code) {
  return require("node:util").deprecate(fn, message, code);
}

function promisify(fn) {
  return require("node:util").promisify(fn);
}

// Node's form: the function itself, whose errors point at its caller.
function hideStackFrames(fn) {
  return fn;
}

// A URL object (of the WHATWG class or one like it), not a legacy url.parse result.
function isURL(self) {
  return Boolean(self?.href && self.protocol && self.auth === @undefined && self.path === @undefined);
}

function assert(value, message) {
  if (!value)
    require("node:assert").fail(message);
}

export default {
  primordials,
  codes,
  ConnResetException,
  kOutHeaders: Symbol("kOutHeaders"),
  kNeedDrain: Symbol("kNeedDrain"),
  utcDate,
  getOptionValue,
  httpParserBinding,
  kConsumerWaiting,
  kEmptyObject,
  once,
  debug,
  defaultTriggerAsyncIdScope,
  asyncHooksActive,
  getOrSetAsyncId,
  endParserResource,
  async_id_symbol,
  getNextTraceEventId,
  isTraceHTTPEnabled,
  traceBegin,
  traceEnd,
  hasObserver,
  startPerf,
  stopPerf,
  getTimerDuration,
  deprecate,
  promisify,
  hideStackFrames,
  assert,
  isURL,
  SymbolAsyncDispose: primordials.SymbolAsyncDispose,
};
