// node:_http_server: node:http's Server and ServerResponse. A server reads each connection with one
// parser from the shared pool and answers its requests in the order they came, one response on the
// socket at a time, the others queued behind it. A plain server may instead take its requests from
// the native HTTP core (internal:http/native_server); what follows is the node:net road.
var {
  ArrayIsArray,
  MathMin,
  ObjectKeys,
  ObjectSetPrototypeOf,
  ReflectApply,
  Symbol,
} = require("internal:http").primordials;

var net = require("node:net");
var EE = require("node:events");
var http = require("internal:http");
var common = require("node:_http_common");
var { parsers, freeParser, continueExpression, chunkExpression, kIncomingMessage, HTTPParser } = common;
var { isLenient, prepareError } = common;
var checkInvalidHeaderChar = common._checkInvalidHeaderChar;
var { kUniqueHeaders, parseUniqueHeadersOption, OutgoingMessage } = require("node:_http_outgoing");
var { IncomingMessage } = require("node:_http_incoming");
var { validateInteger, validateBoolean, validateLinkHeaderValue, validateObject } = require("internal:validators");
var { setInterval, clearInterval } = require("node:timers");
var { constructorFor } = require("internal:shared");
var nativeRoad = require("internal:http/native_server");
var dc = require("node:diagnostics_channel");

var { ConnectionsList } = http.httpParserBinding();
var { kOutHeaders, kNeedDrain, ConnResetException, codes } = http;
var {
  ERR_HTTP_REQUEST_TIMEOUT,
  ERR_HTTP_HEADERS_SENT,
  ERR_HTTP_INVALID_STATUS_CODE,
  ERR_HTTP_SOCKET_ENCODING,
  ERR_HTTP_SOCKET_ASSIGNED,
  ERR_INVALID_ARG_VALUE,
  ERR_INVALID_CHAR,
  ERR_OUT_OF_RANGE,
} = codes;

var requestStarted = dc.channel('http.server.request.start');
var responseFinished = dc.channel('http.server.response.finish');

var kServerResponse = Symbol('ServerResponse');
var kServerResponseStatistics = Symbol('ServerResponseStatistics');
var kConnections = Symbol('http.server.connections');
var kConnectionsCheckingInterval = Symbol('http.server.connectionsCheckingInterval');
// The connection record a node:net socket of this server carries.
var kConnection = Symbol('http.server.connection');

var kOnExecute = HTTPParser.kOnExecute | 0;
var kOnTimeout = HTTPParser.kOnTimeout | 0;
var kLenientAll = HTTPParser.kLenientAll | 0;
var kLenientNone = HTTPParser.kLenientNone | 0;
var traceName = 'http.server.request';
// The socket outlives the advertised keep-alive time by this much, so that a client that reuses
// the connection just before that time is not cut off mid-request.
var keepAliveGraceMs = 1000;

var STATUS_CODES = {
  100: 'Continue', 101: 'Switching Protocols', 102: 'Processing', 103: 'Early Hints',
  200: 'OK', 201: 'Created', 202: 'Accepted', 203: 'Non-Authoritative Information',
  204: 'No Content', 205: 'Reset Content', 206: 'Partial Content', 207: 'Multi-Status',
  208: 'Already Reported', 226: 'IM Used',
  300: 'Multiple Choices', 301: 'Moved Permanently', 302: 'Found', 303: 'See Other',
  304: 'Not Modified', 305: 'Use Proxy', 307: 'Temporary Redirect', 308: 'Permanent Redirect',
  400: 'Bad Request', 401: 'Unauthorized', 402: 'Payment Required', 403: 'Forbidden',
  404: 'Not Found', 405: 'Method Not Allowed', 406: 'Not Acceptable',
  407: 'Proxy Authentication Required', 408: 'Request Timeout', 409: 'Conflict', 410: 'Gone',
  411: 'Length Required', 412: 'Precondition Failed', 413: 'Payload Too Large',
  414: 'URI Too Long', 415: 'Unsupported Media Type', 416: 'Range Not Satisfiable',
  417: 'Expectation Failed', 418: 'I\'m a Teapot', 421: 'Misdirected Request',
  422: 'Unprocessable Entity', 423: 'Locked', 424: 'Failed Dependency', 425: 'Too Early',
  426: 'Upgrade Required', 428: 'Precondition Required', 429: 'Too Many Requests',
  431: 'Request Header Fields Too Large', 451: 'Unavailable For Legal Reasons',
  500: 'Internal Server Error', 501: 'Not Implemented', 502: 'Bad Gateway',
  503: 'Service Unavailable', 504: 'Gateway Timeout', 505: 'HTTP Version Not Supported',
  506: 'Variant Also Negotiates', 507: 'Insufficient Storage', 508: 'Loop Detected',
  509: 'Bandwidth Limit Exceeded', 510: 'Not Extended', 511: 'Network Authentication Required',
};

// ---- ServerResponse ----

// Both constructors set their prototype chain by hand: they are made by constructorFor, which
// tells the engine how many fields an instance gets.
function inherit(child, parent) {
  ObjectSetPrototypeOf(child.prototype, parent.prototype);
  ObjectSetPrototypeOf(child, parent);
}

var ServerResponse = constructorFor("ServerResponse", "req, options", initServerResponse, 39);
var responseProto = ServerResponse.prototype;
var outgoingFinish = OutgoingMessage.prototype._finish;

function initServerResponse(req, options) {
  OutgoingMessage.call(this, options);
  this.req = req;
  this.sendDate = true;
  this._sent100 = false;
  this._expect_continue = false;
  this._hasBody = req.method !== 'HEAD';
  // Before HTTP/1.1 a connection ends with its response, and chunks only go to a client that
  // asked for them.
  if (req.httpVersionMinor < 1 || req.httpVersionMajor < 1) {
    var transferCodings = req.headers.te;
    this.useChunkedEncodingByDefault = chunkExpression.test(transferCodings);
    this.shouldKeepAlive = false;
  }
  if (http.hasObserver('http')) {
    http.startPerf(this, kServerResponseStatistics, {
      type: 'http',
      name: 'HttpRequest',
      detail: { req: { method: req.method, url: req.url, headers: req.headers } },
    });
  }
  if (http.isTraceHTTPEnabled()) {
    this._traceEventId = http.getNextTraceEventId();
    http.traceBegin(traceName, this._traceEventId);
  }
}
inherit(ServerResponse, OutgoingMessage);

responseProto.statusCode = 200;
responseProto.statusMessage = undefined;

responseProto._finish = function _finish() {
  if (this[kServerResponseStatistics] && http.hasObserver('http')) {
    var headers = typeof this.getHeaders === 'function' ? this.getHeaders() : {};
    http.stopPerf(this, kServerResponseStatistics, {
      detail: { res: { statusCode: this.statusCode, statusMessage: this.statusMessage, headers } },
    });
  }
  outgoingFinish.call(this);
  if (typeof this._traceEventId === 'number' && http.isTraceHTTPEnabled())
    http.traceEnd(traceName, this._traceEventId, { url: this.req?.url, statusCode: this.statusCode });
};

// The socket closed under the response: it is closed too. A 'close' listener that detached the
// response may still be called from the copy of the listeners being run, hence the check.
function onResponseSocketClose() {
  if (this._httpMessage) emitResponseClose(this._httpMessage);
}

function emitResponseClose(res) {
  if (res._closed) return;
  res.destroyed = true;
  res._closed = true;
  res.emit('close');
}

responseProto.assignSocket = function assignSocket(socket) {
  if (socket._httpMessage) throw ERR_HTTP_SOCKET_ASSIGNED();
  socket._httpMessage = this;
  if (socket._closeReachesResponse !== true) socket.on('close', onResponseSocketClose);
  this.socket = socket;
  this.emit('socket', socket);
  this._flush();
};

responseProto.detachSocket = function detachSocket(socket) {
  http.assert(socket._httpMessage === this);
  if (socket._closeReachesResponse !== true) socket.removeListener('close', onResponseSocketClose);
  socket._httpMessage = null;
  this.socket = null;
};

// Interim answers go out as they are, ahead of the response's own head.
var continueHead = 'HTTP/1.1 100 Continue\r\n\r\n';
var processingHead = 'HTTP/1.1 102 Processing\r\n\r\n';

responseProto.writeContinue = function writeContinue(cb) {
  this._writeRaw(continueHead, 'latin1', cb);
  this._sent100 = true;
};

responseProto.writeProcessing = function writeProcessing(cb) {
  this._writeRaw(processingHead, 'latin1', cb);
};

// 103 needs a Link field: without one (or with an empty one) nothing is sent.
responseProto.writeEarlyHints = function writeEarlyHints(hints, cb) {
  validateObject(hints, 'hints');
  if (hints.link === null || hints.link === undefined) return;
  var link = validateLinkHeaderValue(hints.link);
  if (link.length === 0) return;
  var lines = 'HTTP/1.1 103 Early Hints\r\nLink: ' + link + '\r\n';
  var names = ObjectKeys(hints);
  for (var i = 0; i < names.length; i++) {
    if (names[i] !== 'link') lines += names[i] + ': ' + hints[names[i]] + '\r\n';
  }
  this._writeRaw(lines + '\r\n', 'ascii', cb);
};

responseProto._implicitHeader = function _implicitHeader() {
  this.writeHead(this.statusCode);
};

// writeHead(status[, reason][, fields]): fields as an object or a flat [name, value, ...] list,
// merged into those set before when there are any.
function writeHead(statusCode, reason, fields) {
  if (this._header) throw ERR_HTTP_HEADERS_SENT('write');
  var code = statusCode | 0;
  if (code < 100 || code > 999) throw ERR_HTTP_INVALID_STATUS_CODE(statusCode);
  if (typeof reason === 'string') {
    this.statusMessage = reason;
  } else {
    if (fields === undefined || fields === null) fields = reason;
    if (!this.statusMessage) this.statusMessage = STATUS_CODES[code] || 'unknown';
  }
  this.statusCode = code;
  var headers = fields;
  if (this[kOutHeaders]) {
    mergeFields(this, fields);
    headers = this[kOutHeaders];
  }
  if (checkInvalidHeaderChar(this.statusMessage)) throw ERR_INVALID_CHAR('statusMessage');
  // Informational, 204 and 304 answers end with their head.
  if (code < 200 || code === 204 || code === 304) this._hasBody = false;
  // A client waiting for 100 Continue that got a final answer instead may still send its body:
  // the connection cannot carry another request.
  if (this._expect_continue && !this._sent100) this.shouldKeepAlive = false;
  this._storeHeader('HTTP/1.1 ' + code + ' ' + this.statusMessage + '\r\n', headers);
  return this;
}

function mergeFields(res, fields) {
  if (ArrayIsArray(fields)) {
    if (fields.length % 2 !== 0) throw ERR_INVALID_ARG_VALUE('headers', fields);
    for (var i = 0; i < fields.length; i += 2) {
      if (fields[i]) res.setHeader(fields[i], fields[i + 1]);
    }
  } else if (fields) {
    var names = ObjectKeys(fields);
    for (var n = 0; n < names.length; n++) {
      if (names[n]) res.setHeader(names[n], fields[names[n]]);
    }
  }
}

responseProto.writeHead = writeHead;
responseProto.writeHeader = writeHead;

// ---- Server ----

function integerOption(options, name, fallback) {
  var value = options[name];
  if (value === undefined) return fallback;
  validateInteger(value, name, 0);
  return value;
}

function booleanOption(options, name, fallback) {
  var value = options[name];
  if (value === undefined) return fallback;
  validateBoolean(value, 'options.' + name);
  return value;
}

// The options a node:http or node:https server reads, checked and kept on the server.
function storeHTTPOptions(options) {
  var messageClass = options.IncomingMessage;
  var responseClass = options.ServerResponse;
  this[kIncomingMessage] = messageClass || IncomingMessage;
  this[kServerResponse] = responseClass || ServerResponse;
  this.maxHeaderSize = integerOption(options, 'maxHeaderSize', undefined);
  this.insecureHTTPParser = booleanOption(options, 'insecureHTTPParser', undefined);
  this.requestTimeout = integerOption(options, 'requestTimeout', 300000);
  this.headersTimeout = integerOption(options, 'headersTimeout', MathMin(60000, this.requestTimeout));
  if (this.requestTimeout > 0 && this.headersTimeout > this.requestTimeout)
    throw ERR_OUT_OF_RANGE('headersTimeout', '<= requestTimeout', options.headersTimeout);
  this.keepAliveTimeout = integerOption(options, 'keepAliveTimeout', 5000);
  this.connectionsCheckingInterval = integerOption(options, 'connectionsCheckingInterval', 30000);
  this.requireHostHeader = booleanOption(options, 'requireHostHeader', true);
  this.joinDuplicateHeaders = booleanOption(options, 'joinDuplicateHeaders', undefined);
  this.rejectNonStandardBodyWrites = booleanOption(options, 'rejectNonStandardBodyWrites', false);
}

// Run as a 'listening' listener: the connections are listed from then on, and checked for
// headers and requests that take too long. The check runs whatever the timeouts are now, since
// they may be set after the server is made.
function setupConnectionsTracking() {
  if (!this[kConnections]) this[kConnections] = new ConnectionsList();
  if (this[kConnectionsCheckingInterval]) clearInterval(this[kConnectionsCheckingInterval]);
  var server = this;
  this[kConnectionsCheckingInterval] =
    setInterval(function () { checkConnections(server); }, this.connectionsCheckingInterval).unref();
}

function checkConnections(server) {
  if (server.headersTimeout === 0 && server.requestTimeout === 0) return;
  if (nativeRoad.isNative(server)) {
    var sockets = nativeRoad.expiredSockets(server, server.headersTimeout, server.requestTimeout);
    for (var j = 0; j < sockets.length; j++) onSocketError.call(sockets[j], ERR_HTTP_REQUEST_TIMEOUT());
    return;
  }
  var late = server[kConnections].expired(server.headersTimeout, server.requestTimeout);
  for (var i = 0; i < late.length; i++) {
    if (late[i].socket) onSocketError.call(late[i].socket, ERR_HTTP_REQUEST_TIMEOUT());
  }
}

function httpServerPreClose(server) {
  server.closeIdleConnections();
  var checker = server[kConnectionsCheckingInterval];
  clearInterval(checker);
}

var Server = constructorFor("Server", "options, requestListener", initServer, 35, true);

function initServer(options, requestListener) {
  if (typeof options === 'function') {
    requestListener = options;
    options = http.kEmptyObject;
  } else if (options === undefined || options === null) {
    options = http.kEmptyObject;
  } else {
    validateObject(options, 'options');
  }
  storeHTTPOptions.call(this, options);
  nativeRoad.noteOptions(this, options);
  net.Server.call(this, {
    allowHalfOpen: true,
    noDelay: options.noDelay ?? true,
    keepAlive: options.keepAlive, keepAliveInitialDelay: options.keepAliveInitialDelay,
    highWaterMark: options.highWaterMark,
  });
  if (requestListener) this.on('request', requestListener);
  // The client's end of the connection ends ours: no half-open connections by default.
  this.httpAllowHalfOpen = false;
  this.on('connection', onConnection);
  this.on('listening', setupConnectionsTracking);
  this.timeout = 0;
  this.maxHeadersCount = null;
  this.maxRequestsPerSocket = 0;
  var unique = options.uniqueHeaders;
  this[kUniqueHeaders] = parseUniqueHeadersOption(unique);
}
inherit(Server, net.Server);
var serverProto = Server.prototype;
var netServerProto = net.Server.prototype;

serverProto.close = function close(callback) {
  if (nativeRoad.isNative(this)) return nativeRoad.close(this, callback);
  httpServerPreClose(this);
  ReflectApply(netServerProto.close, this, arguments);
  return this;
};

serverProto[http.SymbolAsyncDispose] = async function () {
  return http.promisify(this.close).call(this);
};

serverProto.closeAllConnections = function closeAllConnections() {
  if (nativeRoad.isNative(this)) return nativeRoad.closeAllConnections(this);
  if (!this[kConnections]) return;
  var all = this[kConnections].all();
  for (var i = 0; i < all.length; i++) all[i].socket.destroy();
};

// A connection is idle between requests; one whose response is still being written is not.
serverProto.closeIdleConnections = function closeIdleConnections() {
  if (!this[kConnections]) return;
  var idle = this[kConnections].idle();
  for (var i = 0; i < idle.length; i++) {
    var socket = idle[i].socket;
    if (socket._httpMessage && !socket._httpMessage.finished) continue;
    socket.destroy();
  }
};

serverProto.setTimeout = function setTimeout(msecs, callback) {
  this.timeout = msecs;
  if (callback) this.on('timeout', callback);
  return this;
};

// A 'request' listener's rejected promise answers 500 when nothing was sent yet (the headers set
// so far are dropped, they may hold what the failure was about), else cuts the connection.
serverProto[EE.captureRejectionSymbol] = function (err, event, ...args) {
  if (event !== 'request') {
    ReflectApply(netServerProto[EE.captureRejectionSymbol], this, [err, event, ...args]);
    return;
  }
  var res = args[1];
  if (res.headersSent || res.writableEnded) {
    res.destroy();
    return;
  }
  var names = res.getHeaderNames();
  for (var i = 0; i < names.length; i++) res.removeHeader(names[i]);
  res.statusCode = 500;
  res.end(STATUS_CODES[500]);
};

// ---- One connection on the node:net road ----

// What a connection holds beyond its socket and parser: the requests not answered yet, the
// responses waiting for the socket, and how much those have buffered.
class Connection {
  constructor(server, socket, parser) {
    this.server = server;
    this.socket = socket;
    this.parser = parser;
    this.unanswered = [];
    this.waiting = [];
    this.bufferedBytes = 0;
    this.requestCount = 0;
    this.keepAliveTimerSet = false;
  }
}

// The resource the parser's callbacks run under, as async_hooks sees it.
class HTTPServerAsyncResource {
  constructor(type, socket) {
    this.type = type;
    this.socket = socket;
  }
}

function onConnection(socket) {
  // The native core reads its own connections itself; a socket the program hands over
  // (server.emit('connection', socket)) is read here on either road.
  if (nativeRoad.isNativeConnection(socket)) return;
  http.defaultTriggerAsyncIdScope(http.getOrSetAsyncId(socket), startConnection, this, socket);
}

function startConnection(server, socket) {
  socket.server = server;
  // With no timeout listener anywhere, a socket that times out is destroyed (onSocketTimeout).
  if (server.timeout && typeof socket.setTimeout === 'function') socket.setTimeout(server.timeout);
  socket.on('timeout', onSocketTimeout);

  var parser = parsers.alloc();
  var lenient = server.insecureHTTPParser === undefined ? isLenient() : server.insecureHTTPParser;
  parser.initialize(HTTPParser.REQUEST, new HTTPServerAsyncResource('HTTPINCOMINGMESSAGE', socket),
                    server.maxHeaderSize || 0, lenient ? kLenientAll : kLenientNone, server[kConnections]);
  parser.socket = socket;
  socket.parser = parser;
  if (typeof server.maxHeadersCount === 'number') parser.maxHeaderPairs = server.maxHeadersCount << 1;

  socket[kConnection] = new Connection(server, socket, parser);
  for (var i = 0; i < connectionListeners.length; i += 2)
    socket.on(connectionListeners[i], connectionListeners[i + 1]);
  parser.onIncoming = onParserIncoming;
  parser[kOnExecute] = onParserExecute;
  parser[kOnTimeout] = onParserTimeout;
  socket.on('resume', onConsumedResume);
  socket.on('pause', onConsumedPause);
  socket.on('newListener', onSocketNewListener);
  socket.setEncoding = refuseEncoding;
  socket._paused = false;
  consumeSocket(socket, parser);
}

// The socket's listeners while it carries HTTP, dropped when an upgrade takes it over.
var connectionListeners = [
  'data', onSocketData,
  'error', onSocketError,
  'end', onSocketEnd,
  'close', onSocketClose,
  'drain', onSocketDrain,
];

function refuseEncoding() {
  throw ERR_HTTP_SOCKET_ENCODING();
}

// The parser reads the socket's handle itself when it can: the reads then never become 'data'
// events. A native socket hands them over in native code; another handle of node:net's own
// socket class hands them to onSocketData while it flows.
function consumeSocket(socket, parser) {
  var handle = socket._handle;
  // While a hook listens the parser is fed by execute(), whose callbacks run as its resource.
  if (!handle || handle._consumed || http.asyncHooksActive()) return;
  if (handle.isStreamBase) {
    parser._consumed = true;
    handle._consumed = true;
    parser.consume(handle);
  } else if (socket.constructor === net.Socket && socket.listenerCount('data') === 1) {
    parser._consumed = true;
    handle._consumed = true;
    if (!parser.consume(handle)) handle.parserFeed = onSocketData.bind(socket);
  }
}

// Someone else wants the socket's bytes: the parser lets go of the handle, and the reads come
// back as 'data' events, which the parser still gets through its own listener.
function onSocketNewListener(event) {
  if (event !== 'data' && event !== 'readable') return;
  if (this.parser) releaseSocket(this.parser, this);
  else this.removeListener('newListener', onSocketNewListener);
}

function releaseSocket(parser, socket) {
  if (!socket._handle) return;
  if (parser._consumed) parser.unconsume();
  socket._handle.parserFeed = null;
  parser._consumed = false;
  socket.removeListener('pause', onConsumedPause);
  socket.removeListener('resume', onConsumedResume);
}

// A consumed socket's pause and resume must reach its handle, which no stream machinery reads.
// The resume that the stream schedules may come after the server paused the socket again.
function onConsumedResume() {
  if (this._paused) {
    this.pause();
    return;
  }
  var handle = this._handle;
  if (handle?.readStart && !handle.reading) {
    handle.reading = true;
    handle.readStart();
  }
}

function onConsumedPause() {
  var handle = this._handle;
  if (handle?.readStop && handle.reading) {
    handle.reading = false;
    handle.readStop();
  }
}

function onSocketData(chunk) {
  var parser = this.parser;
  afterParse(this, parser, parser.execute(chunk), chunk);
}

// The consuming parser read the socket itself; the read keeps the socket's timeout from firing.
function onParserExecute(result) {
  var socket = this.socket;
  socket._unrefTimer();
  afterParse(socket, this, result, undefined);
}

function onParserTimeout() {
  var socket = this.socket;
  if (!socket.server.emit('timeout', socket)) socket.destroy();
}

function afterParse(socket, parser, result, chunk) {
  if (result instanceof Error) {
    prepareError(result, parser, chunk);
    onSocketError.call(socket, result);
  } else if (parser.incoming?.upgrade) {
    handOver(socket, parser, result, chunk || parser.getCurrentBuffer());
  } else if (parser.incoming?.method === 'PRI') {
    // An HTTP/2 preface on an HTTP/1 server.
    socket.destroy();
  }
  // The request handler paused the socket: the parser stops after this read too.
  if (socket._paused && socket.parser) socket.parser.pause();
}

// An upgrade or CONNECT request takes the socket out of HTTP: it goes to the listener with the
// bytes read past the request's head.
function handOver(socket, parser, parsedLength, buffer) {
  var req = parser.incoming;
  for (var i = 0; i < connectionListeners.length; i += 2)
    socket.removeListener(connectionListeners[i], connectionListeners[i + 1]);
  socket.removeListener('timeout', onSocketTimeout);
  socket.removeListener('newListener', onSocketNewListener);
  releaseSocket(parser, socket);
  parser.finish();
  freeParser(parser, req, socket);
  socket[kConnection] = null;
  var server = socket.server;
  var event = req.method === 'CONNECT' ? 'connect' : 'upgrade';
  // CONNECT with nobody listening for it has nowhere to go.
  if (event === 'connect' && server.listenerCount(event) === 0) {
    socket.destroy();
    return;
  }
  socket.readableFlowing = null;
  server.emit(event, req, socket, buffer.slice(parsedLength, buffer.length));
}

function ignoreError() {}

// Canned answers to what the parser refused, for a client error nobody listens to.
var cannedAnswers = {
  __proto__: null,
  HPE_HEADER_OVERFLOW: 431,
  HPE_CHUNK_EXTENSIONS_OVERFLOW: 413,
  ERR_HTTP_REQUEST_TIMEOUT: 408,
};

function cannedAnswer(code) {
  var status = cannedAnswers[code] || 400;
  return 'HTTP/1.1 ' + status + ' ' + STATUS_CODES[status] + '\r\nConnection: close\r\n\r\n';
}

// A socket error, a parse error or a late request: 'clientError' listeners decide; without one
// the client gets a short answer when nothing of a response went out yet, and the socket goes.
function onSocketError(error) {
  this.removeListener('error', onSocketError);
  if (this.listenerCount('error', ignoreError) === 0) this.on('error', ignoreError);
  if (this.server.emit('clientError', error, this)) return;
  if (this.writable && !this._httpMessage?._headerSent) this.write(cannedAnswer(error.code), 'latin1');
  this.destroy(error);
}

// A socket timeout goes to the request still being read, the response on the socket and the
// server; when none of them listens the socket is destroyed.
function onSocketTimeout() {
  // The request still being read: the parser's here, the native connection's own there.
  var req = this.parser ? this.parser.incoming : this._incoming;
  var toRequest = req && !req.complete && req.emit('timeout', this);
  var res = this._httpMessage;
  var toResponse = res && res.emit('timeout', this);
  var toServer = this.server.emit('timeout', this);
  if (!toRequest && !toResponse && !toServer) this.destroy();
}

// The client ended its side: a message cut short is a parse error; otherwise the connection ends
// after the responses still due, or at once when none is.
function onSocketEnd() {
  var connection = this[kConnection];
  var result = this.parser.finish();
  if (result instanceof Error) {
    onSocketError.call(this, result);
    return;
  }
  var last = connection.waiting.length ? connection.waiting[connection.waiting.length - 1] : this._httpMessage;
  if (connection.server.httpAllowHalfOpen && last) last._last = true;
  else this.end();
}

function onSocketClose() {
  var connection = this[kConnection];
  freeParser(this.parser, null, this);
  if (!connection) return;
  var unanswered = connection.unanswered;
  while (unanswered.length) unanswered.shift().destroy(ConnResetException('aborted'));
}

function onSocketDrain() {
  var connection = this[kConnection];
  if (connection) resumeIfDrained(connection);
}

// Reading stops while the queued responses hold more than the socket's high-water mark, and
// starts again when they hold less.
function resumeIfDrained(connection) {
  var socket = connection.socket;
  if (socket._paused && connection.bufferedBytes <= socket.writableHighWaterMark) {
    socket._paused = false;
    socket.parser?.resume();
    socket.resume();
  }
  var res = socket._httpMessage;
  if (res && !res.finished && res[kNeedDrain]) {
    res[kNeedDrain] = false;
    res.emit('drain');
  }
}

// Called by the response with the bytes it buffered (or, negative, handed to the socket).
function onPendingData(delta) {
  var connection = this.req?.socket?.[kConnection];
  if (!connection) return;
  connection.bufferedBytes += delta;
  resumeIfDrained(connection);
}

// The parser has read a request's head (this is the parser). 2 tells it to stop here: the rest
// of the socket belongs to an upgrade.
function onParserIncoming(req, keepAlive) {
  var socket = this.socket;
  var connection = socket[kConnection];
  var server = connection.server;
  if (connection.keepAliveTimerSet) {
    socket.setTimeout(server.timeout || 0);
    connection.keepAliveTimerSet = false;
  }
  if (req.upgrade) {
    req.upgrade = req.method === 'CONNECT' || server.listenerCount('upgrade') > 0;
    if (req.upgrade) return 2;
  }
  connection.unanswered.push(req);
  // Pipelined requests whose answers cannot go out yet stop the reading, so that a client
  // cannot pile them up without end. The parser itself pauses after the current read.
  if (!socket._paused &&
      (socket._writableState.needDrain || connection.bufferedBytes >= socket.writableHighWaterMark)) {
    socket._paused = true;
    socket.pause();
  }
  var res = newResponse(server, req, socket, keepAlive, server.maxRequestsPerSocket);
  res._onPendingData = onPendingData;
  if (socket._httpMessage) connection.waiting.push(res);
  else res.assignSocket(socket);
  res.on('finish', onResponseFinish);
  dispatchRequest(server, req, res, connection);
  return 0;
}

// The response to a request just read, on either road; `requestLimit` is what it says of the
// connection's request limit (maxRequestsPerSocket).
function newResponse(server, req, socket, keepAlive, requestLimit) {
  var hwm = socket.writableHighWaterMark;
  var res = new server[kServerResponse](req, { highWaterMark: hwm, rejectNonStandardBodyWrites: server.rejectNonStandardBodyWrites });
  res._keepAliveTimeout = server.keepAliveTimeout;
  res._maxRequestsPerSocket = requestLimit;
  res.shouldKeepAlive = keepAlive;
  var unique = server[kUniqueHeaders];
  res[kUniqueHeaders] = unique;
  if (requestStarted.hasSubscribers)
    requestStarted.publish({ request: req, response: res, socket, server });
  return res;
}

function answerAtOnce(res, status, fields) {
  res.writeHead(status, fields);
  res.end();
}

// An HTTP/1.1 request may be answered before the 'request' listeners see it: no Host field, past
// the connection's request limit (counted when `connection` is given), or an Expect field.
function dispatchRequest(server, req, res, connection) {
  var version11 = req.httpVersionMinor === 1 && req.httpVersionMajor === 1;
  if (!version11) {
    server.emit('request', req, res);
    return;
  }
  var headers = req.headers;
  if (headers.host === undefined && server.requireHostHeader) {
    answerAtOnce(res, 400, { Connection: 'close' });
    return;
  }
  var limit = server.maxRequestsPerSocket;
  if (connection !== null && typeof limit === 'number' && limit > 0) {
    var count = ++connection.requestCount;
    res.maxRequestsOnConnectionReached = count >= limit;
    if (count > limit) {
      server.emit('dropRequest', req, connection.socket);
      answerAtOnce(res, 503, undefined);
      return;
    }
  }
  var expectation = headers.expect;
  if (expectation === undefined) server.emit('request', req, res);
  else answerExpectation(server, req, res, expectation);
}

// 100-continue goes to 'checkContinue' listeners, or is granted at once; any other expectation
// goes to 'checkExpectation' listeners, or fails with 417.
function answerExpectation(server, req, res, expectation) {
  if (!continueExpression.test(expectation)) {
    if (server.listenerCount('checkExpectation')) server.emit('checkExpectation', req, res);
    else answerAtOnce(res, 417, undefined);
    return;
  }
  res._expect_continue = true;
  if (server.listenerCount('checkContinue')) {
    server.emit('checkContinue', req, res);
    return;
  }
  res.writeContinue();
  server.emit('request', req, res);
}

// A body nobody reads is read away, so that the connection's next request can be parsed.
function dumpUnread(req) {
  if (req._consuming || req._readableState.resumeScheduled) return;
  req._dump();
}

// The response is out (this is the response): the request lets go of the connection, and the
// next queued response takes the socket, or the connection waits for the next request.
function onResponseFinish() {
  var res = this;
  var req = res.req;
  var socket = res.socket || req.socket;
  var connection = socket[kConnection];
  var server = connection ? connection.server : socket.server;
  if (responseFinished.hasSubscribers)
    responseFinished.publish({ request: req, response: res, socket, server });
  if (connection) {
    http.assert(connection.unanswered.length === 0 || connection.unanswered[0] === req);
    connection.unanswered.shift();
  }
  dumpUnread(req);
  res.detachSocket(socket);
  releaseRequest(req);
  process.nextTick(emitResponseClose, res);
  if (res._last) {
    if (typeof socket.destroySoon === 'function') socket.destroySoon();
    else socket.end();
  } else if (connection && connection.waiting.length) {
    connection.waiting.shift().assignSocket(socket);
  } else if (server.keepAliveTimeout && typeof socket.setTimeout === 'function') {
    socket.setTimeout(server.keepAliveTimeout + keepAliveGraceMs);
    if (connection) connection.keepAliveTimerSet = true;
  }
}

// The parser forgets an answered request once it has been read to its end.
function releaseRequest(req) {
  var parser = req.socket?.parser;
  if (!parser || parser.incoming !== req) return;
  if (req.readableEnded) parser.incoming = null;
  else req.on('end', releaseEndedRequest);
}

function releaseEndedRequest() {
  releaseRequest(this);
}

serverProto.listen = function listen(...args) {
  if (nativeRoad.listen(this, args)) return this;
  return ReflectApply(netServerProto.listen, this, args);
};

nativeRoad.install(Server, {
  emitResponseClose,
  onResponseSocketClose,
  onSocketError,
  onSocketTimeout,
  dispatchRequest,
  newResponse,
  dumpUnread,
  httpServerPreClose,
});

export default {
  STATUS_CODES,
  Server,
  ServerResponse,
  setupConnectionsTracking,
  storeHTTPOptions,
  _connectionListener: onConnection,
  kServerResponse,
  httpServerPreClose,
  kConnectionsCheckingInterval,
};
