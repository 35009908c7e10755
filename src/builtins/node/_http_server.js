// node:_http_server: Server and ServerResponse: connections, pipelining, keep-alive, timeouts, upgrade and CONNECT.
// Node 20's own module, ported to the built-in dialect (its licence: LICENSE.streams).
var {
  ArrayIsArray,
  ArrayPrototypeSlice,
  Error,
  MathCeil,
  MathMin,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectKeys,
  ObjectSetPrototypeOf,
  ReflectApply,
  Symbol,
  SymbolFor,
} = require("internal:http").primordials;

var net = require("node:net");
var EE = require("node:events");
var { assert } = require("internal:http");
var {
  parsers,
  freeParser,
  continueExpression,
  chunkExpression,
  kIncomingMessage,
  HTTPParser,
  isLenient,
  _checkInvalidHeaderChar: checkInvalidHeaderChar,
  prepareError,
} = require("node:_http_common");
var { ConnectionsList } = require("internal:http").httpParserBinding();
var {
  kUniqueHeaders,
  parseUniqueHeadersOption,
  OutgoingMessage,
} = require("node:_http_outgoing");
var {
  kOutHeaders,
  kNeedDrain,
  isTraceHTTPEnabled,
  traceBegin,
  traceEnd,
  getNextTraceEventId,
} = require("internal:http");
var {
  defaultTriggerAsyncIdScope,
  getOrSetAsyncId,
} = require("internal:http");
var { IncomingMessage } = require("node:_http_incoming");
var {
  ConnResetException,
  codes,
} = require("internal:http");
var {
  ERR_HTTP_REQUEST_TIMEOUT,
  ERR_HTTP_HEADERS_SENT,
  ERR_HTTP_INVALID_STATUS_CODE,
  ERR_HTTP_SOCKET_ENCODING,
  ERR_HTTP_SOCKET_ASSIGNED,
  ERR_INVALID_ARG_VALUE,
  ERR_INVALID_CHAR,
} = codes;
var {
  kEmptyObject,
  promisify,
  SymbolAsyncDispose,
} = require("internal:http");
var {
  validateInteger,
  validateBoolean,
  validateLinkHeaderValue,
  validateObject,
} = require("internal:validators");
var Buffer = require("node:buffer").Buffer;
var { setInterval, clearInterval } = require("node:timers");
var { debug } = require("internal:http");

var dc = require("node:diagnostics_channel");
var onRequestStartChannel = dc.channel('http.server.request.start');
var onResponseFinishChannel = dc.channel('http.server.response.finish');

var kServerResponse = Symbol('ServerResponse');
var kServerResponseStatistics = Symbol('ServerResponseStatistics');

var {
  hasObserver,
  startPerf,
  stopPerf,
} = require("internal:http");

var STATUS_CODES = {
  100: 'Continue',                   // RFC 7231 6.2.1
  101: 'Switching Protocols',        // RFC 7231 6.2.2
  102: 'Processing',                 // RFC 2518 10.1 (obsoleted by RFC 4918)
  103: 'Early Hints',                // RFC 8297 2
  200: 'OK',                         // RFC 7231 6.3.1
  201: 'Created',                    // RFC 7231 6.3.2
  202: 'Accepted',                   // RFC 7231 6.3.3
  203: 'Non-Authoritative Information', // RFC 7231 6.3.4
  204: 'No Content',                 // RFC 7231 6.3.5
  205: 'Reset Content',              // RFC 7231 6.3.6
  206: 'Partial Content',            // RFC 7233 4.1
  207: 'Multi-Status',               // RFC 4918 11.1
  208: 'Already Reported',           // RFC 5842 7.1
  226: 'IM Used',                    // RFC 3229 10.4.1
  300: 'Multiple Choices',           // RFC 7231 6.4.1
  301: 'Moved Permanently',          // RFC 7231 6.4.2
  302: 'Found',                      // RFC 7231 6.4.3
  303: 'See Other',                  // RFC 7231 6.4.4
  304: 'Not Modified',               // RFC 7232 4.1
  305: 'Use Proxy',                  // RFC 7231 6.4.5
  307: 'Temporary Redirect',         // RFC 7231 6.4.7
  308: 'Permanent Redirect',         // RFC 7238 3
  400: 'Bad Request',                // RFC 7231 6.5.1
  401: 'Unauthorized',               // RFC 7235 3.1
  402: 'Payment Required',           // RFC 7231 6.5.2
  403: 'Forbidden',                  // RFC 7231 6.5.3
  404: 'Not Found',                  // RFC 7231 6.5.4
  405: 'Method Not Allowed',         // RFC 7231 6.5.5
  406: 'Not Acceptable',             // RFC 7231 6.5.6
  407: 'Proxy Authentication Required', // RFC 7235 3.2
  408: 'Request Timeout',            // RFC 7231 6.5.7
  409: 'Conflict',                   // RFC 7231 6.5.8
  410: 'Gone',                       // RFC 7231 6.5.9
  411: 'Length Required',            // RFC 7231 6.5.10
  412: 'Precondition Failed',        // RFC 7232 4.2
  413: 'Payload Too Large',          // RFC 7231 6.5.11
  414: 'URI Too Long',               // RFC 7231 6.5.12
  415: 'Unsupported Media Type',     // RFC 7231 6.5.13
  416: 'Range Not Satisfiable',      // RFC 7233 4.4
  417: 'Expectation Failed',         // RFC 7231 6.5.14
  418: 'I\'m a Teapot',              // RFC 7168 2.3.3
  421: 'Misdirected Request',        // RFC 7540 9.1.2
  422: 'Unprocessable Entity',       // RFC 4918 11.2
  423: 'Locked',                     // RFC 4918 11.3
  424: 'Failed Dependency',          // RFC 4918 11.4
  425: 'Too Early',                  // RFC 8470 5.2
  426: 'Upgrade Required',           // RFC 2817 and RFC 7231 6.5.15
  428: 'Precondition Required',      // RFC 6585 3
  429: 'Too Many Requests',          // RFC 6585 4
  431: 'Request Header Fields Too Large', // RFC 6585 5
  451: 'Unavailable For Legal Reasons', // RFC 7725 3
  500: 'Internal Server Error',      // RFC 7231 6.6.1
  501: 'Not Implemented',            // RFC 7231 6.6.2
  502: 'Bad Gateway',                // RFC 7231 6.6.3
  503: 'Service Unavailable',        // RFC 7231 6.6.4
  504: 'Gateway Timeout',            // RFC 7231 6.6.5
  505: 'HTTP Version Not Supported', // RFC 7231 6.6.6
  506: 'Variant Also Negotiates',    // RFC 2295 8.1
  507: 'Insufficient Storage',       // RFC 4918 11.5
  508: 'Loop Detected',              // RFC 5842 7.2
  509: 'Bandwidth Limit Exceeded',
  510: 'Not Extended',               // RFC 2774 7
  511: 'Network Authentication Required', // RFC 6585 6
};

var kOnExecute = HTTPParser.kOnExecute | 0;
var kOnTimeout = HTTPParser.kOnTimeout | 0;
var kLenientAll = HTTPParser.kLenientAll | 0;
var kLenientNone = HTTPParser.kLenientNone | 0;
var kConnections = Symbol('http.server.connections');
var kConnectionsCheckingInterval = Symbol('http.server.connectionsCheckingInterval');

var HTTP_SERVER_TRACE_EVENT_NAME = 'http.server.request';
// TODO(jazelly): make this configurable
var HTTP_SERVER_KEEP_ALIVE_TIMEOUT_BUFFER = 1000;

class HTTPServerAsyncResource {
  constructor(type, socket) {
    this.type = type;
    this.socket = socket;
  }
}

var ServerResponse = require("internal:shared").constructorFor("ServerResponse", "req, options", ServerResponseInit, 39);

function ServerResponseInit(req, options) {
  OutgoingMessage.call(this, options);

  if (req.method === 'HEAD') this._hasBody = false;

  this.req = req;
  this.sendDate = true;
  this._sent100 = false;
  this._expect_continue = false;

  if (req.httpVersionMajor < 1 || req.httpVersionMinor < 1) {
    this.useChunkedEncodingByDefault = chunkExpression.test(req.headers.te);
    this.shouldKeepAlive = false;
  }

  if (hasObserver('http')) {
    startPerf(this, kServerResponseStatistics, {
      type: 'http',
      name: 'HttpRequest',
      detail: {
        req: {
          method: req.method,
          url: req.url,
          headers: req.headers,
        },
      },
    });
  }
  if (isTraceHTTPEnabled()) {
    this._traceEventId = getNextTraceEventId();
    traceBegin(HTTP_SERVER_TRACE_EVENT_NAME, this._traceEventId);
  }
}
ObjectSetPrototypeOf(ServerResponse.prototype, OutgoingMessage.prototype);
ObjectSetPrototypeOf(ServerResponse, OutgoingMessage);

ServerResponse.prototype._finish = function _finish() {
  if (this[kServerResponseStatistics] && hasObserver('http')) {
    stopPerf(this, kServerResponseStatistics, {
      detail: {
        res: {
          statusCode: this.statusCode,
          statusMessage: this.statusMessage,
          headers: typeof this.getHeaders === 'function' ? this.getHeaders() : {},
        },
      },
    });
  }
  OutgoingMessage.prototype._finish.call(this);
  if (isTraceHTTPEnabled() && typeof this._traceEventId === 'number') {
    const data = {
      url: this.req?.url,
      statusCode: this.statusCode,
    };
    traceEnd(HTTP_SERVER_TRACE_EVENT_NAME, this._traceEventId, data);
  }
};


ServerResponse.prototype.statusCode = 200;
ServerResponse.prototype.statusMessage = undefined;

function onServerResponseClose() {
  // EventEmitter.emit makes a copy of the 'close' listeners array before
  // calling the listeners. detachSocket() unregisters onServerResponseClose
  // but if detachSocket() is called, directly or indirectly, by a 'close'
  // listener, onServerResponseClose is still in that copy of the listeners
  // array. That is, in the example below, b still gets called even though
  // it's been removed by a:
  //
  //   const EventEmitter = require("node:events");
  //   const obj = new EventEmitter();
  //   obj.on('event', a);
  //   obj.on('event', b);
  //   function a() { obj.removeListener('event', b) }
  //   function b() { throw "BAM!" }
  //   obj.emit('event');  // throws
  //
  // Ergo, we need to deal with stale 'close' events and handle the case
  // where the ServerResponse object has already been deconstructed.
  // Fortunately, that requires only a single if check. :-)
  if (this._httpMessage) {
    emitCloseNT(this._httpMessage);
  }
}

ServerResponse.prototype.assignSocket = function assignSocket(socket) {
  if (socket._httpMessage) {
    throw ERR_HTTP_SOCKET_ASSIGNED();
  }
  socket._httpMessage = this;
  socket.on('close', onServerResponseClose);
  this.socket = socket;
  this.emit('socket', socket);
  this._flush();
};

ServerResponse.prototype.detachSocket = function detachSocket(socket) {
  assert(socket._httpMessage === this);
  socket.removeListener('close', onServerResponseClose);
  socket._httpMessage = null;
  this.socket = null;
};

ServerResponse.prototype.writeContinue = function writeContinue(cb) {
  this._writeRaw('HTTP/1.1 100 Continue\r\n\r\n', 'ascii', cb);
  this._sent100 = true;
};

ServerResponse.prototype.writeProcessing = function writeProcessing(cb) {
  this._writeRaw('HTTP/1.1 102 Processing\r\n\r\n', 'ascii', cb);
};

ServerResponse.prototype.writeEarlyHints = function writeEarlyHints(hints, cb) {
  let head = 'HTTP/1.1 103 Early Hints\r\n';

  validateObject(hints, 'hints');

  if (hints.link === null || hints.link === undefined) {
    return;
  }

  const link = validateLinkHeaderValue(hints.link);

  if (link.length === 0) {
    return;
  }

  head += 'Link: ' + link + '\r\n';

  for (const key of ObjectKeys(hints)) {
    if (key !== 'link') {
      head += key + ': ' + hints[key] + '\r\n';
    }
  }

  head += '\r\n';

  this._writeRaw(head, 'ascii', cb);
};

ServerResponse.prototype._implicitHeader = function _implicitHeader() {
  this.writeHead(this.statusCode);
};

ServerResponse.prototype.writeHead = writeHead;
function writeHead(statusCode, reason, obj) {

  if (this._header) {
    throw ERR_HTTP_HEADERS_SENT('write');
  }

  const originalStatusCode = statusCode;

  statusCode |= 0;
  if (statusCode < 100 || statusCode > 999) {
    throw ERR_HTTP_INVALID_STATUS_CODE(originalStatusCode);
  }


  if (typeof reason === 'string') {
    // writeHead(statusCode, reasonPhrase[, headers])
    this.statusMessage = reason;
  } else {
    // writeHead(statusCode[, headers])
    if (!this.statusMessage)
      this.statusMessage = STATUS_CODES[statusCode] || 'unknown';
    obj ??= reason;
  }
  this.statusCode = statusCode;

  let headers;
  if (this[kOutHeaders]) {
    // Slow-case: when progressive API and header fields are passed.
    let k;
    if (ArrayIsArray(obj)) {
      if (obj.length % 2 !== 0) {
        throw ERR_INVALID_ARG_VALUE('headers', obj);
      }

      for (let n = 0; n < obj.length; n += 2) {
        k = obj[n + 0];
        if (k) this.setHeader(k, obj[n + 1]);
      }
    } else if (obj) {
      const keys = ObjectKeys(obj);
      // Retain for(;;) loop for performance reasons
      // Refs: https://github.com/nodejs/node/pull/30958
      for (let i = 0; i < keys.length; i++) {
        k = keys[i];
        if (k) this.setHeader(k, obj[k]);
      }
    }
    // Only progressive api is used
    headers = this[kOutHeaders];
  } else {
    // Only writeHead() called
    headers = obj;
  }

  if (checkInvalidHeaderChar(this.statusMessage))
    throw ERR_INVALID_CHAR('statusMessage');

  const statusLine = `HTTP/1.1 ${statusCode} ${this.statusMessage}\r\n`;

  if (statusCode === 204 || statusCode === 304 ||
      (statusCode >= 100 && statusCode <= 199)) {
    // RFC 2616, 10.2.5:
    // The 204 response MUST NOT include a message-body, and thus is always
    // terminated by the first empty line after the header fields.
    // RFC 2616, 10.3.5:
    // The 304 response MUST NOT contain a message-body, and thus is always
    // terminated by the first empty line after the header fields.
    // RFC 2616, 10.1 Informational 1xx:
    // This class of status code indicates a provisional response,
    // consisting only of the Status-Line and optional headers, and is
    // terminated by an empty line.
    this._hasBody = false;
  }

  // Don't keep alive connections where the client expects 100 Continue
  // but we sent a final status; they may put extra bytes on the wire.
  if (this._expect_continue && !this._sent100) {
    this.shouldKeepAlive = false;
  }

  this._storeHeader(statusLine, headers);

  return this;
}

// Docs-only deprecated: DEP0063
ServerResponse.prototype.writeHeader = ServerResponse.prototype.writeHead;

function storeHTTPOptions(options) {
  this[kIncomingMessage] = options.IncomingMessage || IncomingMessage;
  this[kServerResponse] = options.ServerResponse || ServerResponse;

  const maxHeaderSize = options.maxHeaderSize;
  if (maxHeaderSize !== undefined)
    validateInteger(maxHeaderSize, 'maxHeaderSize', 0);
  this.maxHeaderSize = maxHeaderSize;

  const insecureHTTPParser = options.insecureHTTPParser;
  if (insecureHTTPParser !== undefined)
    validateBoolean(insecureHTTPParser, 'options.insecureHTTPParser');
  this.insecureHTTPParser = insecureHTTPParser;

  const requestTimeout = options.requestTimeout;
  if (requestTimeout !== undefined) {
    validateInteger(requestTimeout, 'requestTimeout', 0);
    this.requestTimeout = requestTimeout;
  } else {
    this.requestTimeout = 300_000; // 5 minutes
  }

  const headersTimeout = options.headersTimeout;
  if (headersTimeout !== undefined) {
    validateInteger(headersTimeout, 'headersTimeout', 0);
    this.headersTimeout = headersTimeout;
  } else {
    this.headersTimeout = MathMin(60_000, this.requestTimeout); // Minimum between 60 seconds or requestTimeout
  }

  if (this.requestTimeout > 0 && this.headersTimeout > 0 && this.headersTimeout > this.requestTimeout) {
    throw codes.ERR_OUT_OF_RANGE('headersTimeout', '<= requestTimeout', headersTimeout);
  }

  const keepAliveTimeout = options.keepAliveTimeout;
  if (keepAliveTimeout !== undefined) {
    validateInteger(keepAliveTimeout, 'keepAliveTimeout', 0);
    this.keepAliveTimeout = keepAliveTimeout;
  } else {
    this.keepAliveTimeout = 5_000; // 5 seconds;
  }

  const connectionsCheckingInterval = options.connectionsCheckingInterval;
  if (connectionsCheckingInterval !== undefined) {
    validateInteger(connectionsCheckingInterval, 'connectionsCheckingInterval', 0);
    this.connectionsCheckingInterval = connectionsCheckingInterval;
  } else {
    this.connectionsCheckingInterval = 30_000; // 30 seconds
  }

  const requireHostHeader = options.requireHostHeader;
  if (requireHostHeader !== undefined) {
    validateBoolean(requireHostHeader, 'options.requireHostHeader');
    this.requireHostHeader = requireHostHeader;
  } else {
    this.requireHostHeader = true;
  }

  const joinDuplicateHeaders = options.joinDuplicateHeaders;
  if (joinDuplicateHeaders !== undefined) {
    validateBoolean(joinDuplicateHeaders, 'options.joinDuplicateHeaders');
  }
  this.joinDuplicateHeaders = joinDuplicateHeaders;

  const rejectNonStandardBodyWrites = options.rejectNonStandardBodyWrites;
  if (rejectNonStandardBodyWrites !== undefined) {
    validateBoolean(rejectNonStandardBodyWrites, 'options.rejectNonStandardBodyWrites');
    this.rejectNonStandardBodyWrites = rejectNonStandardBodyWrites;
  } else {
    this.rejectNonStandardBodyWrites = false;
  }
}

function setupConnectionsTracking() {
  // Start connection handling
  if (!this[kConnections]) {
    this[kConnections] = new ConnectionsList();
  }

  if (this[kConnectionsCheckingInterval]) {
    clearInterval(this[kConnectionsCheckingInterval]);
  }
  // This checker is started without checking whether any headersTimeout or requestTimeout is non zero
  // otherwise it would not be started if such timeouts are modified after createServer.
  this[kConnectionsCheckingInterval] =
    setInterval(checkConnections.bind(this), this.connectionsCheckingInterval).unref();
}

function httpServerPreClose(server) {
  server.closeIdleConnections();
  clearInterval(server[kConnectionsCheckingInterval]);
}

var Server = require("internal:shared").constructorFor("Server", "options, requestListener", ServerInit, 35);

function ServerInit(options, requestListener) {
  if (!(this instanceof Server)) return new Server(options, requestListener);

  if (typeof options === 'function') {
    requestListener = options;
    options = kEmptyObject;
  } else if (options == null) {
    options = kEmptyObject;
  } else {
    validateObject(options, 'options');
  }

  storeHTTPOptions.call(this, options);
  this[kPlainOptions] = ObjectKeys(options).length === 0;
  net.Server.call(
    this,
    { allowHalfOpen: true, noDelay: options.noDelay ?? true,
      keepAlive: options.keepAlive,
      keepAliveInitialDelay: options.keepAliveInitialDelay,
      highWaterMark: options.highWaterMark });

  if (requestListener) {
    this.on('request', requestListener);
  }

  // Similar option to this. Too lazy to write my own docs.
  // http://www.squid-cache.org/Doc/config/half_closed_clients/
  // https://wiki.squid-cache.org/SquidFaq/InnerWorkings#What_is_a_half-closed_filedescriptor.3F
  this.httpAllowHalfOpen = false;

  this.on('connection', connectionListener);
  this.on('listening', setupConnectionsTracking);

  this.timeout = 0;
  this.maxHeadersCount = null;
  this.maxRequestsPerSocket = 0;

  this[kUniqueHeaders] = parseUniqueHeadersOption(options.uniqueHeaders);
}
ObjectSetPrototypeOf(Server.prototype, net.Server.prototype);
ObjectSetPrototypeOf(Server, net.Server);

Server.prototype.close = function(callback) {
  var state = nativeState(this);
  if (state !== null)
    return closeNative(this, state, callback);
  httpServerPreClose(this);
  ReflectApply(net.Server.prototype.close, this, arguments);
  return this;
};

Server.prototype[SymbolAsyncDispose] = async function() {
  return promisify(this.close).call(this);
};

Server.prototype.closeAllConnections = function() {
  var state = nativeState(this);
  if (state !== null) {
    if (state.closing)
      state.server.stop(true);
    return;
  }
  if (!this[kConnections]) {
    return;
  }

  const connections = this[kConnections].all();

  for (let i = 0, l = connections.length; i < l; i++) {
    connections[i].socket.destroy();
  }
};

Server.prototype.closeIdleConnections = function() {
  if (!this[kConnections]) {
    return;
  }

  const connections = this[kConnections].idle();

  for (let i = 0, l = connections.length; i < l; i++) {
    if (connections[i].socket._httpMessage && !connections[i].socket._httpMessage.finished) {
      continue;
    }

    connections[i].socket.destroy();
  }
};

Server.prototype.setTimeout = function setTimeout(msecs, callback) {
  this.timeout = msecs;
  if (callback)
    this.on('timeout', callback);
  return this;
};

Server.prototype[EE.captureRejectionSymbol] = function(err, event, ...args) {
  switch (event) {
    case 'request': {
      const { 1: res } = args;
      if (!res.headersSent && !res.writableEnded) {
        // Don't leak headers.
        const names = res.getHeaderNames();
        for (let i = 0; i < names.length; i++) {
          res.removeHeader(names[i]);
        }
        res.statusCode = 500;
        res.end(STATUS_CODES[500]);
      } else {
        res.destroy();
      }
      break;
    }
    default:
      net.Server.prototype[SymbolFor('nodejs.rejection')]
        .apply(this, arguments);
  }
};

function checkConnections() {
  if (this.headersTimeout === 0 && this.requestTimeout === 0) {
    return;
  }

  const expired = this[kConnections].expired(this.headersTimeout, this.requestTimeout);

  for (let i = 0; i < expired.length; i++) {
    const socket = expired[i].socket;

    if (socket) {
      onRequestTimeout(socket);
    }
  }
}

function connectionListener(socket) {
  defaultTriggerAsyncIdScope(
    getOrSetAsyncId(socket), connectionListenerInternal, this, socket,
  );

}

function connectionListenerInternal(server, socket) {
  debug('SERVER new http connection');

  // Ensure that the server property of the socket is correctly set.
  // See https://github.com/nodejs/node/issues/13435
  socket.server = server;

  // If the user has added a listener to the server,
  // request, or response, then it's their responsibility.
  // otherwise, destroy on timeout by default
  if (server.timeout && typeof socket.setTimeout === 'function')
    socket.setTimeout(server.timeout);
  socket.on('timeout', socketOnTimeout);

  const parser = parsers.alloc();

  const lenient = server.insecureHTTPParser === undefined ?
    isLenient() : server.insecureHTTPParser;

  // TODO(addaleax): This doesn't play well with the
  // `async_hooks.currentResource()` proposal, see
  // https://github.com/nodejs/node/pull/21313
  const parserResource = new HTTPServerAsyncResource('HTTPINCOMINGMESSAGE', socket);
  parser.initialize(
    HTTPParser.REQUEST,
    parserResource,
    server.maxHeaderSize || 0,
    lenient ? kLenientAll : kLenientNone,
    server[kConnections],
  );
  parser.socket = socket;
  socket.parser = parser;

  // Propagate headers limit from server instance to parser
  if (typeof server.maxHeadersCount === 'number') {
    parser.maxHeaderPairs = server.maxHeadersCount << 1;
  }

  const state = {
    onData: null,
    onEnd: null,
    onClose: null,
    onDrain: null,
    outgoing: [],
    incoming: [],
    // `outgoingData` is an approximate amount of bytes queued through all
    // inactive responses. If more data than the high watermark is queued - we
    // need to pause TCP socket/HTTP parser, and wait until the data will be
    // sent to the client.
    outgoingData: 0,
    requestsCount: 0,
    keepAliveTimeoutSet: false,
  };
  state.onData = socketOnData.bind(undefined,
                                   server, socket, parser, state);
  state.onEnd = socketOnEnd.bind(undefined,
                                 server, socket, parser, state);
  state.onClose = socketOnClose.bind(undefined,
                                     socket, state);
  state.onDrain = socketOnDrain.bind(undefined,
                                     socket, state);
  socket.on('data', state.onData);
  socket.on('error', socketOnError);
  socket.on('end', state.onEnd);
  socket.on('close', state.onClose);
  socket.on('drain', state.onDrain);
  parser.onIncoming = parserOnIncoming.bind(undefined,
                                            server, socket, state);

  // We are consuming socket, so it won't get any actual data
  socket.on('resume', onSocketResume);
  socket.on('pause', onSocketPause);

  // Overrides to unconsume on `data`, `readable` listeners
  socket.on = generateSocketListenerWrapper('on');
  socket.addListener = generateSocketListenerWrapper('addListener');
  socket.prependListener = generateSocketListenerWrapper('prependListener');
  socket.setEncoding = socketSetEncoding;

  // We only consume the socket if it has never been consumed before.
  if (socket._handle && socket._handle.isStreamBase &&
      !socket._handle._consumed) {
    parser._consumed = true;
    socket._handle._consumed = true;
    parser.consume(socket._handle);
  } else if (socket._handle && !socket._handle._consumed &&
             socket.constructor === net.Socket &&
             socket.listenerCount('data') === 1) {
    // A native socket hands its reads to the parser in native code, as node's consumed stream
    // does; another handle hands them over while it flows (node:net's onNativeData).
    parser._consumed = true;
    socket._handle._consumed = true;
    if (!parser.consume(socket._handle))
      socket._handle.parserFeed = state.onData;
  }
  // A closure: the consuming parser calls it from native code after every read, which is dearer
  // for a bound function on this engine.
  parser[kOnExecute] = (ret) => onParserExecute(server, socket, parser, state, ret);

  parser[kOnTimeout] =
    onParserTimeout.bind(undefined,
                         server, socket);

  socket._paused = false;
}

function socketSetEncoding() {
  throw ERR_HTTP_SOCKET_ENCODING();
}

function updateOutgoingData(socket, state, delta) {
  state.outgoingData += delta;
  socketOnDrain(socket, state);
}

function socketOnDrain(socket, state) {
  const needPause = state.outgoingData > socket.writableHighWaterMark;

  // If we previously paused, then start reading again.
  if (socket._paused && !needPause) {
    socket._paused = false;
    if (socket.parser)
      socket.parser.resume();
    socket.resume();
  }

  const msg = socket._httpMessage;
  if (msg && !msg.finished && msg[kNeedDrain]) {
    msg[kNeedDrain] = false;
    msg.emit('drain');
  }
}

function socketOnTimeout() {
  const req = this.parser && this.parser.incoming;
  const reqTimeout = req && !req.complete && req.emit('timeout', this);
  const res = this._httpMessage;
  const resTimeout = res && res.emit('timeout', this);
  const serverTimeout = this.server.emit('timeout', this);

  if (!reqTimeout && !resTimeout && !serverTimeout)
    this.destroy();
}

function socketOnClose(socket, state) {
  debug('server socket close');
  freeParser(socket.parser, null, socket);
  abortIncoming(state.incoming);
}

function abortIncoming(incoming) {
  while (incoming.length) {
    const req = incoming.shift();
    req.destroy(ConnResetException('aborted'));
  }
  // Abort socket._httpMessage ?
}

function socketOnEnd(server, socket, parser, state) {
  const ret = parser.finish();

  if (ret instanceof Error) {
    debug('parse error');
    // socketOnError has additional logic and will call socket.destroy(err).
    socketOnError.call(socket, ret);
  } else if (!server.httpAllowHalfOpen) {
    socket.end();
  } else if (state.outgoing.length) {
    state.outgoing[state.outgoing.length - 1]._last = true;
  } else if (socket._httpMessage) {
    socket._httpMessage._last = true;
  } else {
    socket.end();
  }
}

function socketOnData(server, socket, parser, state, d) {
  assert(!socket._paused);
  debug('SERVER socketOnData %d', d.length);

  const ret = parser.execute(d);
  onParserExecuteCommon(server, socket, parser, state, ret, d);
}

function onRequestTimeout(socket) {
  // socketOnError has additional logic and will call socket.destroy(err).
  socketOnError.call(socket, ERR_HTTP_REQUEST_TIMEOUT());
}

function onParserExecute(server, socket, parser, state, ret) {
  // When underlying `net.Socket` instance is consumed - no
  // `data` events are emitted, and thus `socket.setTimeout` fires the
  // callback even if the data is constantly flowing into the socket.
  // See, https://github.com/nodejs/node/commit/ec2822adaad76b126b5cccdeaa1addf2376c9aa6
  socket._unrefTimer();
  debug('SERVER socketOnParserExecute %d', ret);
  onParserExecuteCommon(server, socket, parser, state, ret, undefined);
}

function onParserTimeout(server, socket) {
  const serverTimeout = server.emit('timeout', socket);

  if (!serverTimeout)
    socket.destroy();
}

var noop = () => {};
var badRequestResponse = Buffer.from(
  `HTTP/1.1 400 ${STATUS_CODES[400]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);
var requestTimeoutResponse = Buffer.from(
  `HTTP/1.1 408 ${STATUS_CODES[408]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);
var requestHeaderFieldsTooLargeResponse = Buffer.from(
  `HTTP/1.1 431 ${STATUS_CODES[431]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);

var requestChunkExtensionsTooLargeResponse = Buffer.from(
  `HTTP/1.1 413 ${STATUS_CODES[413]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);

function socketOnError(e) {
  // Ignore further errors
  this.removeListener('error', socketOnError);

  if (this.listenerCount('error', noop) === 0) {
    this.on('error', noop);
  }

  if (!this.server.emit('clientError', e, this)) {
    // Caution must be taken to avoid corrupting the remote peer.
    // Reply an error segment if there is no in-flight `ServerResponse`,
    // or no data of the in-flight one has been written yet to this socket.
    if (this.writable &&
        (!this._httpMessage || !this._httpMessage._headerSent)) {
      let response;

      switch (e.code) {
        case 'HPE_HEADER_OVERFLOW':
          response = requestHeaderFieldsTooLargeResponse;
          break;
        case 'HPE_CHUNK_EXTENSIONS_OVERFLOW':
          response = requestChunkExtensionsTooLargeResponse;
          break;
        case 'ERR_HTTP_REQUEST_TIMEOUT':
          response = requestTimeoutResponse;
          break;
        default:
          response = badRequestResponse;
          break;
      }

      this.write(response);
    }
    this.destroy(e);
  }
}

function onParserExecuteCommon(server, socket, parser, state, ret, d) {
  if (ret instanceof Error) {
    prepareError(ret, parser, d);
    debug('parse error', ret);
    socketOnError.call(socket, ret);
  } else if (parser.incoming && parser.incoming.upgrade) {
    // Upgrade or CONNECT
    const req = parser.incoming;
    debug('SERVER upgrade or connect', req.method);

    if (!d)
      d = parser.getCurrentBuffer();

    socket.removeListener('data', state.onData);
    socket.removeListener('end', state.onEnd);
    socket.removeListener('close', state.onClose);
    socket.removeListener('drain', state.onDrain);
    socket.removeListener('error', socketOnError);
    socket.removeListener('timeout', socketOnTimeout);
    unconsume(parser, socket);
    parser.finish();
    freeParser(parser, req, socket);
    parser = null;

    const eventName = req.method === 'CONNECT' ? 'connect' : 'upgrade';
    if (eventName === 'upgrade' || server.listenerCount(eventName) > 0) {
      debug('SERVER have listener for %s', eventName);
      const bodyHead = d.slice(ret, d.length);

      socket.readableFlowing = null;

      server.emit(eventName, req, socket, bodyHead);
    } else {
      // Got CONNECT method, but have no handler.
      socket.destroy();
    }
  } else if (parser.incoming && parser.incoming.method === 'PRI') {
    debug('SERVER got PRI request');
    socket.destroy();
  }

  if (socket._paused && socket.parser) {
    // onIncoming paused the socket, we should pause the parser as well
    debug('pause parser');
    socket.parser.pause();
  }
}

function clearIncoming(req) {
  req = req || this;
  const parser = req.socket && req.socket.parser;
  // Reset the .incoming property so that the request object can be gc'ed.
  if (parser && parser.incoming === req) {
    if (req.readableEnded) {
      parser.incoming = null;
    } else {
      req.on('end', clearIncoming);
    }
  }
}

function resOnFinish(req, res, socket, state, server) {
  if (onResponseFinishChannel.hasSubscribers) {
    onResponseFinishChannel.publish({
      request: req,
      response: res,
      socket,
      server,
    });
  }

  // Usually the first incoming element should be our request.  it may
  // be that in the case abortIncoming() was called that the incoming
  // array will be empty.
  assert(state.incoming.length === 0 || state.incoming[0] === req);

  state.incoming.shift();

  // If the user never called req.read(), and didn't pipe() or
  // .resume() or .on('data'), then we call req._dump() so that the
  // bytes will be pulled off the wire.
  if (!req._consuming && !req._readableState.resumeScheduled)
    req._dump();

  res.detachSocket(socket);
  clearIncoming(req);
  process.nextTick(emitCloseNT, res);

  if (res._last) {
    if (typeof socket.destroySoon === 'function') {
      socket.destroySoon();
    } else {
      socket.end();
    }
  } else if (state.outgoing.length === 0) {
    if (server.keepAliveTimeout && typeof socket.setTimeout === 'function') {
      // Increase the internal timeout wrt the advertised value to reduce
      // the likelihood of ECONNRESET errors.
      socket.setTimeout(server.keepAliveTimeout + HTTP_SERVER_KEEP_ALIVE_TIMEOUT_BUFFER);
      state.keepAliveTimeoutSet = true;
    }
  } else {
    // Start sending the next message
    const m = state.outgoing.shift();
    if (m) {
      m.assignSocket(socket);
    }
  }
}

function emitCloseNT(self) {
  if (!self._closed) {
    self.destroyed = true;
    self._closed = true;
    self.emit('close');
  }
}

// The following callback is issued after the headers have been read on a
// new message. In this callback we setup the response object and pass it
// to the user.
function parserOnIncoming(server, socket, state, req, keepAlive) {
  resetSocketTimeout(server, socket, state);

  if (req.upgrade) {
    req.upgrade = req.method === 'CONNECT' ||
                  server.listenerCount('upgrade') > 0;
    if (req.upgrade)
      return 2;
  }

  state.incoming.push(req);

  // If the writable end isn't consuming, then stop reading
  // so that we don't become overwhelmed by a flood of
  // pipelined requests that may never be resolved.
  if (!socket._paused) {
    const ws = socket._writableState;
    if (ws.needDrain || state.outgoingData >= socket.writableHighWaterMark) {
      socket._paused = true;
      // We also need to pause the parser, but don't do that until after
      // the call to execute, because we may still be processing the last
      // chunk.
      socket.pause();
    }
  }

  const res = new server[kServerResponse](req,
                                          {
                                            highWaterMark: socket.writableHighWaterMark,
                                            rejectNonStandardBodyWrites: server.rejectNonStandardBodyWrites,
                                          });
  res._keepAliveTimeout = server.keepAliveTimeout;
  res._maxRequestsPerSocket = server.maxRequestsPerSocket;
  // Closures, not bind, which is several times dearer on this engine (twice per request).
  res._onPendingData = (delta) => updateOutgoingData(socket, state, delta);

  res.shouldKeepAlive = keepAlive;
  res[kUniqueHeaders] = server[kUniqueHeaders];

  if (onRequestStartChannel.hasSubscribers) {
    onRequestStartChannel.publish({
      request: req,
      response: res,
      socket,
      server,
    });
  }

  if (socket._httpMessage) {
    // There are already pending outgoing res, append.
    state.outgoing.push(res);
  } else {
    res.assignSocket(socket);
  }

  // When we're finished writing the response, check if this is the last
  // response, if so destroy the socket.
  res.on('finish', () => resOnFinish(req, res, socket, state, server));

  let handled = false;


  if (req.httpVersionMajor === 1 && req.httpVersionMinor === 1) {

    // From RFC 7230 5.4 https://datatracker.ietf.org/doc/html/rfc7230#section-5.4
    // A server MUST respond with a 400 (Bad Request) status code to any
    // HTTP/1.1 request message that lacks a Host header field
    if (server.requireHostHeader && req.headers.host === undefined) {
      res.writeHead(400, ['Connection', 'close']);
      res.end();
      return 0;
    }

    const isRequestsLimitSet = (
      typeof server.maxRequestsPerSocket === 'number' &&
      server.maxRequestsPerSocket > 0
    );

    if (isRequestsLimitSet) {
      state.requestsCount++;
      res.maxRequestsOnConnectionReached = (
        server.maxRequestsPerSocket <= state.requestsCount);
    }

    if (isRequestsLimitSet &&
      (server.maxRequestsPerSocket < state.requestsCount)) {
      handled = true;
      server.emit('dropRequest', req, socket);
      res.writeHead(503);
      res.end();
    } else if (req.headers.expect !== undefined) {
      handled = true;
      answerExpectation(server, req, res);
    }
  }

  if (!handled) {
    server.emit('request', req, res);
  }

  return 0;  // No special treatment.
}

// A request with an Expect header: 100-continue goes to 'checkContinue' (or continues at once),
// anything else to 'checkExpectation' (or fails with 417).
function answerExpectation(server, req, res) {
  if (continueExpression.test(req.headers.expect)) {
    res._expect_continue = true;
    if (server.listenerCount('checkContinue') > 0) {
      server.emit('checkContinue', req, res);
    } else {
      res.writeContinue();
      server.emit('request', req, res);
    }
  } else if (server.listenerCount('checkExpectation') > 0) {
    server.emit('checkExpectation', req, res);
  } else {
    res.writeHead(417);
    res.end();
  }
}

function resetSocketTimeout(server, socket, state) {
  if (!state.keepAliveTimeoutSet)
    return;

  socket.setTimeout(server.timeout || 0);
  state.keepAliveTimeoutSet = false;
}

function onSocketResume() {
  // It may seem that the socket is resumed, but this is an enemy's trick to
  // deceive us! `resume` is emitted asynchronously, and may be called from
  // `incoming.readStart()`. Stop the socket again here, just to preserve the
  // state.
  //
  // We don't care about stream semantics for the consumed socket anyway.
  if (this._paused) {
    this.pause();
    return;
  }

  // Only a handle the parser reads itself has readStart; other sockets flow as streams.
  if (this._handle?.readStart && !this._handle.reading) {
    this._handle.reading = true;
    this._handle.readStart();
  }
}

function onSocketPause() {
  if (this._handle?.readStop && this._handle.reading) {
    this._handle.reading = false;
    this._handle.readStop();
  }
}

function unconsume(parser, socket) {
  if (socket._handle) {
    if (parser._consumed)
      parser.unconsume();
    socket._handle.parserFeed = null;
    parser._consumed = false;
    socket.removeListener('pause', onSocketPause);
    socket.removeListener('resume', onSocketResume);
  }
}

function generateSocketListenerWrapper(originalFnName) {
  return function socketListenerWrap(ev, fn) {
    const res = net.Socket.prototype[originalFnName].call(this,
                                                          ev, fn);
    if (!this.parser) {
      this.on = net.Socket.prototype.on;
      this.addListener = net.Socket.prototype.addListener;
      this.prependListener = net.Socket.prototype.prependListener;
      return res;
    }

    if (ev === 'data' || ev === 'readable')
      unconsume(this.parser, this);

    return res;
  };
}

// ---- Servers on the native HTTP core ----
// With KIV_NODE_HTTP_NATIVE=1 in the environment, a server with no option, no listener beyond
// 'request' and 'listening', listening on a TCP port, takes its requests from the runtime's own
// HTTP server (parsing, routing and the socket's writes native) instead of node:net and the script
// parser. Node's own code above still makes the IncomingMessage and ServerResponse and formats
// every byte of the answer; the connection each request sees is a NativeConnection. It is not the
// default yet: pipelined requests, one socket object per connection, socket timeouts, node's parser
// limits and a body read after its answer ended are still node:net's alone (see ARCHITECTURE.md).
// Every other server keeps the node:net road.

var nativeRoadWanted = process.env.KIV_NODE_HTTP_NATIVE === '1';

var kNative = Symbol('kNativeServer');
var kPlainOptions = Symbol('kPlainOptions');
var netListen = net.Server.prototype.listen;
var nativeBlockingEvents = ['upgrade', 'connect', 'clientError', 'checkContinue', 'checkExpectation', 'dropRequest', 'timeout', 'connection'];

// The port and host of listen(port[, host][, backlog][, callback]) or listen({ port, host }), or
// null when the call listens on anything else (a path, a handle, a descriptor).
function nativeListenArguments(args) {
  var first = args[0];
  var callback = typeof args[args.length - 1] === 'function' ? args[args.length - 1] : undefined;
  var port;
  var host;
  if (first !== null && typeof first === 'object') {
    var keys = ObjectKeys(first);
    for (var k = 0; k < keys.length; k++) {
      if (keys[k] !== 'port' && keys[k] !== 'host')
        return null;
    }
    port = first.port;
    host = first.host;
  } else {
    port = first;
    if (typeof args[1] === 'string')
      host = args[1];
  }
  if (port === undefined || port === null || typeof port === 'function')
    port = 0;
  else if (typeof port === 'string' && /^[0-9]+$/.test(port))
    port = +port;
  if (typeof port !== 'number' || port !== (port | 0) || port < 0 || port > 65535)
    return null;
  if (host !== undefined && typeof host !== 'string')
    return null;
  return { port, host, callback };
}

function nativeEligible(server) {
  if (!nativeRoadWanted || server[kPlainOptions] !== true || nativeState(server) !== null || server._handle)
    return false;
  for (var i = 0; i < nativeBlockingEvents.length; i++) {
    var name = nativeBlockingEvents[i];
    if (server.listenerCount(name) > (name === 'connection' ? 1 : 0))
      return false;
  }
  return server.maxHeadersCount === null && server.timeout === 0 && server.maxRequestsPerSocket === 0;
}

Server.prototype.listen = function listen(...args) {
  var parsed = nativeEligible(this) ? nativeListenArguments(args) : null;
  if (parsed === null || typeof Kiv !== 'object' || typeof Kiv.serve !== 'function')
    return ReflectApply(netListen, this, args);
  return listenNative(this, parsed);
};

function listenNative(server, parsed) {
  var native;
  if (parsed.callback !== undefined)
    server.once('listening', parsed.callback);
  var host = parsed.host === undefined || parsed.host === '' ? '' : parsed.host;
  try {
    native = Kiv.serve({
      port: parsed.port,
      hostname: host === '' ? '::' : host,
      development: false,
      reusePort: false,
      onNodeHTTPRequest: function (handle, method, url, flat, hasBody, ancient) {
        nativeRequest(server, handle, method, url, flat, hasBody, ancient);
      },
    });
  } catch (error) {
    var failure = error;
    if (error && error.code === 'EADDRINUSE') {
      failure = new Error('listen EADDRINUSE: address already in use ' + (host === '' ? '::' : host) + ':' + parsed.port);
      failure.code = 'EADDRINUSE';
      failure.errno = -98;
      failure.syscall = 'listen';
      failure.address = host === '' ? '::' : host;
      failure.port = parsed.port;
    }
    process.nextTick(function () { server.emit('error', failure); });
    return server;
  }
  server[kNative] = { server: native, host: host === '' ? '::' : host, port: native.port, closing: false };
  if (server._unref)
    native.unref();
  process.nextTick(function () { server.emit('listening'); });
  return server;
}

function nativeState(server) {
  var state = server[kNative];
  return state !== undefined && state !== null ? state : null;
}

var netAddress = net.Server.prototype.address;
Server.prototype.address = function address() {
  var state = nativeState(this);
  if (state === null)
    return ReflectApply(netAddress, this, []);
  if (state.closing)
    return null;
  var family = state.host.indexOf(':') >= 0 ? 'IPv6' : 'IPv4';
  return { address: state.host, family, port: state.port };
};

function closeNative(server, state, callback) {
  if (typeof callback === 'function') {
    if (state.closing)
      process.nextTick(callback, @makeErrorWithCode(ERR_SERVER_NOT_RUNNING));
    else
      server.once('close', callback);
  }
  if (state.closing)
    return server;
  state.closing = true;
  httpServerPreClose(server);
  var done = state.server.stop(false);
  state.server.closeIdleConnections();
  done.then(function () {
    server[kNative] = null;
    server.emit('close');
  });
  return server;
}

var netListening = ObjectGetOwnPropertyDescriptor(net.Server.prototype, 'listening').get;
ObjectDefineProperty(Server.prototype, 'listening', {
  __proto__: null,
  get() {
    var state = nativeState(this);
    return state === null ? ReflectApply(netListening, this, []) : !state.closing;
  },
  configurable: true,
  enumerable: true,
});

var netRef = net.Server.prototype.ref;
var netUnref = net.Server.prototype.unref;
Server.prototype.ref = function ref() {
  var state = nativeState(this);
  if (state === null)
    return ReflectApply(netRef, this, arguments);
  this._unref = false;
  state.server.ref();
  return this;
};
Server.prototype.unref = function unref() {
  var state = nativeState(this);
  if (state === null)
    return ReflectApply(netUnref, this, arguments);
  this._unref = true;
  state.server.unref();
  return this;
};

// The connection as one request sees it: writes go out through the request's handle in order,
// the end of the response lets the native side read the connection's next request.
class NativeConnection extends EE {
  constructor(server, handle) {
    super();
    this.server = server;
    this._handle = null;
    this._native = handle;
    this._httpMessage = null;
    this.parser = null;
    // Not `_paused`: node's readStart() reads that one as "the server holds this socket back".
    this._bodyPaused = false;
    this._corked = 0;
    this._corkedChunks = null;
    this._corkedLength = 0;
    // A write is waiting for the native side's writable callback.
    this._backPressured = false;
    this._pendingCallbacks = null;
    this._address = undefined;
    this.readable = true;
    this.writable = true;
    this.destroyed = false;
    this.writableHighWaterMark = 16384;
    this.readableHighWaterMark = 16384;
    // `corked` is the connection's own count: end() sets it to 1 to uncork fully, as on a net.Socket.
    var self = this;
    this._writableState = {
      needDrain: false, length: 0, ended: false,
      get corked() { return self._corked; },
      set corked(value) {
        if (self._corked === 0 && value > 0)
          self.cork();
        self._corked = value;
      },
    };
    this.bytesWritten = 0;
    this.timeout = 0;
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
    return !this._bodyPaused;
  }

  get connecting() {
    return false;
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

  get localAddress() {
    return nativeState(this.server)?.host;
  }

  get localPort() {
    return nativeState(this.server)?.port;
  }

  _remote() {
    if (this._address === undefined)
      this._address = this.destroyed ? null : this._native.remoteAddress();
    return this._address;
  }

  address() {
    var state = nativeState(this.server);
    if (state === null)
      return {};
    return { address: state.host, family: state.host.indexOf(':') >= 0 ? 'IPv6' : 'IPv4', port: state.port };
  }

  write(data, encoding, callback) {
    if (typeof encoding === 'function') {
      callback = encoding;
      encoding = undefined;
    }
    if (this.destroyed || !this.writable) {
      if (typeof callback === 'function')
        process.nextTick(callback, new codes.ERR_STREAM_DESTROYED('write'));
      return false;
    }
    var bytes = typeof data === 'string' ? (encoding === undefined || encoding === 'utf8' || encoding === 'utf-8' ? data : Buffer.from(data, encoding)) : data;
    var length = typeof bytes === 'string' ? Buffer.byteLength(bytes) : bytes.byteLength;
    this.bytesWritten += length;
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
    var self = this;
    var result = this._native.write(bytes, function () {
      self._backPressured = false;
      self._writableState.needDrain = false;
      self._flushCallbacks();
      self.emit('drain');
    });
    if (result === 0) {
      if (typeof callback === 'function')
        process.nextTick(callback, new codes.ERR_STREAM_DESTROYED('write'));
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

  _flushCallbacks() {
    var callbacks = this._pendingCallbacks;
    if (callbacks === null || callbacks.length === 0 || this._writableState.needDrain)
      return;
    this._pendingCallbacks = [];
    for (var i = 0; i < callbacks.length; i++)
      callbacks[i]();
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
    if (start < chunks.length)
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
    // Node's own margin over the advertised keep-alive limit; 0 keeps idle connections open.
    var keepAlive = this.server.keepAliveTimeout;
    this._native.end(last, keepAlive > 0 ? MathCeil((keepAlive + HTTP_SERVER_KEEP_ALIVE_TIMEOUT_BUFFER) / 1000) : 0);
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
      this._native.end(true);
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
    if (this.destroyed)
      return this;
    this.destroyed = true;
    this.readable = false;
    this.writable = false;
    this._native.abort();
    var self = this;
    process.nextTick(function () {
      if (error && self.listenerCount('error') > 0)
        self.emit('error', error);
      self.emit('close', !!error);
    });
    return this;
  }

  _closeSoon() {
    if (this.destroyed)
      return;
    this.destroyed = true;
    this.readable = false;
    if (this.listenerCount('close') === 0)
      return;
    var self = this;
    process.nextTick(function () { self.emit('close', false); });
  }

  // The client went away before the response was complete.
  _aborted() {
    if (this.destroyed)
      return;
    this.destroyed = true;
    this.readable = false;
    this.writable = false;
    this._writableState.needDrain = false;
    this.emit('close', false);
  }

  pause() {
    if (!this._bodyPaused) {
      this._bodyPaused = true;
      this._native.pauseBody(true);
      this.emit('pause');
    }
    return this;
  }

  resume() {
    if (this._bodyPaused) {
      this._bodyPaused = false;
      this._native.pauseBody(false);
      this.emit('resume');
    }
    return this;
  }

  setTimeout(msecs, callback) {
    this.timeout = msecs;
    if (typeof callback === 'function')
      this.once('timeout', callback);
    return this;
  }

  setNoDelay() {
    return this;
  }

  setKeepAlive() {
    return this;
  }

  setEncoding() {
    throw ERR_HTTP_SOCKET_ENCODING();
  }

  ref() {
    return this;
  }

  unref() {
    return this;
  }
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

function joinChunks(chunks) {
  var strings = true;
  for (var c = 0; c < chunks.length && strings; c++)
    strings = typeof chunks[c] === 'string';
  if (strings)
    return chunks.join('');
  var buffers = [];
  for (var i = 0; i < chunks.length; i++)
    buffers.push(typeof chunks[i] === 'string' ? Buffer.from(chunks[i]) : chunks[i]);
  return Buffer.concat(buffers);
}

function nativeKeepAlive(flat, ancient) {
  var connection;
  for (var i = 0; i < flat.length; i += 2) {
    if (flat[i] === 'connection')
      connection = connection === undefined ? flat[i + 1] : connection + ', ' + flat[i + 1];
  }
  var tokens = connection === undefined ? '' : connection.toLowerCase();
  if (ancient)
    return /(^|[\s,])keep-alive($|[\s,])/.test(tokens);
  return !/(^|[\s,])close($|[\s,])/.test(tokens);
}

function nativeRequest(server, handle, method, url, flat, hasBody, ancient) {
  // A tunnel goes to 'connect' listeners, which take the node:net road; without one node drops
  // the connection, whatever the 'request' listener would say.
  if (method === 'CONNECT') {
    handle.abort();
    return;
  }
  var socket = new NativeConnection(server, handle);
  var ParserIncomingMessage = server[kIncomingMessage] || IncomingMessage;
  var req = new ParserIncomingMessage(socket);
  req.httpVersionMajor = 1;
  req.httpVersionMinor = ancient ? 0 : 1;
  req.httpVersion = ancient ? '1.0' : '1.1';
  req.joinDuplicateHeaders = server.joinDuplicateHeaders;
  req.url = url;
  req.method = method;
  req.upgrade = false;
  req._addHeaderLines(flat, flat.length);
  var state = { incoming: [req], outgoing: [], keepAliveTimeoutSet: false };
  // As node's abortIncoming: a request whose response is not finished is destroyed with the
  // connection, whether or not its body was all read.
  handle.onabort = function () {
    if (!res.finished && !req.destroyed)
      req.destroy(ConnResetException('aborted'));
    socket._aborted();
  };
  socket.on('error', socketOnError);
  if (hasBody === false) {
    req.complete = true;
    req.push(null);
  } else if (hasBody !== true) {
    req.push(Buffer.from(hasBody.buffer, hasBody.byteOffset, hasBody.byteLength));
    req.complete = true;
    req.push(null);
  } else {
    handle.ondata = function (chunk, last) {
      if (chunk !== undefined && !req._dumped) {
        if (!req.push(Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength)))
          socket.pause();
      }
      if (last) {
        req.complete = true;
        req.push(null);
      }
    };
    handle.readBody();
  }
  var res = new server[kServerResponse](req, {
    highWaterMark: socket.writableHighWaterMark,
    rejectNonStandardBodyWrites: server.rejectNonStandardBodyWrites,
  });
  res._keepAliveTimeout = server.keepAliveTimeout;
  res._maxRequestsPerSocket = 0;
  res._onPendingData = function () {};
  res.shouldKeepAlive = nativeKeepAlive(flat, ancient);
  res[kUniqueHeaders] = server[kUniqueHeaders];
  if (onRequestStartChannel.hasSubscribers)
    onRequestStartChannel.publish({ request: req, response: res, socket, server });
  res.assignSocket(socket);
  socket.on('drain', function () {
    if (socket._httpMessage === res && !res.finished && res[kNeedDrain]) {
      res[kNeedDrain] = false;
      res.emit('drain');
    }
  });
  res.on('finish', function () {
    if (onResponseFinishChannel.hasSubscribers)
      onResponseFinishChannel.publish({ request: req, response: res, socket, server });
    if (!req._consuming && !req._readableState.resumeScheduled)
      req._dump();
    socket._responseDone(res._last);
    res.detachSocket(socket);
    process.nextTick(emitCloseNT, res);
    socket._closeSoon();
  });
  if (server.requireHostHeader && !ancient && req.headers.host === undefined) {
    res.writeHead(400, ['Connection', 'close']);
    res.end();
    return;
  }
  if (req.headers.expect !== undefined && !ancient) {
    answerExpectation(server, req, res);
    return;
  }
  server.emit('request', req, res);
}

export default {
  STATUS_CODES,
  Server,
  ServerResponse,
  setupConnectionsTracking,
  storeHTTPOptions,
  _connectionListener: connectionListener,
  kServerResponse,
  httpServerPreClose,
  kConnectionsCheckingInterval,
};
