// node:_http_client: ClientRequest, one request of the HTTP client. The options (or a URL) give
// the request line and headers; the socket comes from the agent, from `createConnection` or from a
// new connection; the response is read on that socket by a parser of the shared pool, and the
// socket goes back to the agent when both the request and the response are done with it.
var { ArrayIsArray, NumberIsFinite, ObjectAssign, ObjectKeys, ObjectSetPrototypeOf, ReflectApply, Symbol } = require("internal:http").primordials;
var net = require("node:net");
var dc = require("node:diagnostics_channel");
var { Buffer } = require("node:buffer");
var { addAbortSignal, finished } = require("node:stream");
var Agent = require("node:_http_agent");
var { urlToHttpOptions } = require("internal:url");
var { validateInteger, validateBoolean } = require("internal:validators");
var {
  kOutHeaders, kNeedDrain, kEmptyObject, once, debug, isURL, ConnResetException, codes, getTimerDuration,
  defaultTriggerAsyncIdScope, hasObserver, startPerf, stopPerf, isTraceHTTPEnabled, traceBegin, traceEnd,
  getNextTraceEventId,
} = require("internal:http");
var {
  _checkIsHttpToken: checkIsHttpToken, freeParser, parsers, HTTPParser, isLenient, prepareError,
} = require("node:_http_common");
var { kUniqueHeaders, parseUniqueHeadersOption, OutgoingMessage } = require("node:_http_outgoing");
var {
  ERR_HTTP_HEADERS_SENT, ERR_INVALID_ARG_TYPE, ERR_INVALID_HTTP_TOKEN, ERR_INVALID_PROTOCOL, ERR_UNESCAPED_CHARACTERS,
} = codes;
var URL = globalThis.URL;

var kClientRequestStatistics = Symbol('ClientRequestStatistics');
var kError = Symbol('kError');
var kLenientAll = HTTPParser.kLenientAll | 0;
var kLenientNone = HTTPParser.kLenientNone | 0;
var traceName = 'http.client.request';
var startChannel = dc.channel('http.client.request.start');
var errorChannel = dc.channel('http.client.request.error');
var responseChannel = dc.channel('http.client.response.finish');
// A path goes on the request line as it is: only printable Latin-1 without spaces.
var unescapedPath = /[^\u0021-\u00ff]/;

// What async hooks see as the parser's resource.
class HTTPClientAsyncResource {
  constructor(type, req) {
    this.type = type;
    this.req = req;
  }
}

function emitRequestError(req, error) {
  if (errorChannel.hasSubscribers)
    errorChannel.publish({ request: req, error });
  req.emit('error', error);
}

function checkHost(value, name) {
  if (value != null && typeof value !== 'string')
    throw ERR_INVALID_ARG_TYPE('options.' + name, ['string', 'undefined', 'null'], value);
  return value;
}

// Requests of these methods carry no body unless the program frames one itself.
function bodilessMethod(method) {
  switch (method) {
    case 'GET': case 'HEAD': case 'DELETE': case 'OPTIONS': case 'TRACE': case 'CONNECT':
      return true;
  }
  return false;
}

// The Host header: an IPv6 address in brackets, and the port unless it is the protocol's own.
function hostHeader(host, port, defaultPort) {
  var first = host.indexOf(':');
  var value = first !== -1 && host.indexOf(':', first + 1) !== -1 && host.charCodeAt(0) !== 91 ? '[' + host + ']' : host;
  if (port && +port !== defaultPort)
    value += ':' + port;
  return value;
}

var ClientRequest = require("internal:shared").constructorFor("ClientRequest", "input, options, cb", initClientRequest, 54);

function initClientRequest(input, options, cb) {
  OutgoingMessage.call(this);
  // request(url[, options][, cb]) or request(options[, cb]); a URL's parts under the options.
  if (typeof input === 'string') {
    input = urlToHttpOptions(new URL(input));
  } else if (isURL(input)) {
    input = urlToHttpOptions(input);
  } else {
    cb = options;
    options = input;
    input = null;
  }
  if (typeof options === 'function') {
    cb = options;
    options = input || kEmptyObject;
  } else {
    options = ObjectAssign(input ?? {}, options);
  }

  var defaultAgent = options._defaultAgent || Agent.globalAgent;
  var agent = options.agent;
  if (agent === false) {
    agent = new defaultAgent.constructor();
  } else if (agent == null) {
    // With createConnection and no agent, the request makes its own socket.
    agent = typeof options.createConnection === 'function' ? undefined : defaultAgent;
  } else if (typeof agent.addRequest != 'function') {
    throw ERR_INVALID_ARG_TYPE('options.agent', ['Agent-like Object', 'undefined', 'false'], agent);
  }
  this.agent = agent;

  var protocol = options.protocol || defaultAgent.protocol;
  var expectedProtocol = (agent && agent.protocol) || defaultAgent.protocol;
  if (options.path && unescapedPath.test(String(options.path)))
    throw ERR_UNESCAPED_CHARACTERS('Request path');
  if (protocol !== expectedProtocol)
    throw ERR_INVALID_PROTOCOL(protocol, expectedProtocol);

  // What the agent or the connection is given: the options without the signal, port and host
  // settled.
  var connectOptions = { __proto__: null, ...options };
  var defaultPort = options.defaultPort || (agent && agent.defaultPort);
  var port = connectOptions.port = options.port || defaultPort || 80;
  var host = connectOptions.host = checkHost(options.hostname, 'hostname') || checkHost(options.host, 'host') || 'localhost';
  var setHost = options.setHost === undefined || !!options.setHost;

  this.socketPath = options.socketPath;
  var timeout = options.timeout;
  if (timeout !== undefined)
    this.timeout = getTimerDuration(timeout, 'timeout');
  if (options.signal) {
    addAbortSignal(options.signal, this);
    delete connectOptions.signal;
  }

  var method = options.method;
  if (method != null && typeof method !== 'string')
    throw ERR_INVALID_ARG_TYPE('options.method', 'string', method);
  if (method) {
    if (!checkIsHttpToken(method))
      throw ERR_INVALID_HTTP_TOKEN('Method', method);
    method = method.toUpperCase();
  } else {
    method = 'GET';
  }
  this.method = method;

  // The parser's settings, checked now and applied once the socket comes.
  var { maxHeaderSize, insecureHTTPParser, joinDuplicateHeaders } = options;
  if (maxHeaderSize !== undefined)
    validateInteger(maxHeaderSize, 'maxHeaderSize', 0);
  if (insecureHTTPParser !== undefined)
    validateBoolean(insecureHTTPParser, 'options.insecureHTTPParser');
  if (joinDuplicateHeaders !== undefined)
    validateBoolean(joinDuplicateHeaders, 'options.joinDuplicateHeaders');
  this.maxHeaderSize = maxHeaderSize;
  this.insecureHTTPParser = insecureHTTPParser;
  this.joinDuplicateHeaders = joinDuplicateHeaders;

  this.path = options.path || '/';
  if (cb)
    this.once('response', cb);
  this.useChunkedEncodingByDefault = !bodilessMethod(method);
  this._ended = false;
  this.res = null;
  this.aborted = false;
  this.timeoutCb = null;
  this.upgradeOrConnect = false;
  this.parser = null;
  this.maxHeadersCount = null;
  this.reusedSocket = false;
  this.host = host;
  this.protocol = protocol;

  // Ask to keep the connection only when the agent can hand it to another request.
  if (agent) {
    var reusable = agent.keepAlive || NumberIsFinite(agent.maxSockets);
    this._last = !reusable;
    this.shouldKeepAlive = reusable;
  }

  var uniqueNames = options.uniqueHeaders;
  this[kUniqueHeaders] = parseUniqueHeadersOption(uniqueNames);
  var headers = options.headers;
  if (ArrayIsArray(headers)) {
    // A list of raw lines is the head as given.
    this._storeHeader(this.method + ' ' + this.path + ' HTTP/1.1\r\n', headers);
  } else {
    if (headers) {
      for (var name of ObjectKeys(headers))
        this.setHeader(name, headers[name]);
    }
    if (host && setHost && !this.getHeader('host'))
      this.setHeader('Host', hostHeader(host, port, defaultPort));
    if (options.auth && !this.getHeader('Authorization'))
      this.setHeader('Authorization', 'Basic ' + Buffer.from(options.auth).toString('base64'));
    // With Expect the head goes out first, before any body.
    if (this.getHeader('expect')) {
      if (this._header)
        throw ERR_HTTP_HEADERS_SENT('render');
      this._storeHeader(this.method + ' ' + this.path + ' HTTP/1.1\r\n', this[kOutHeaders]);
    }
  }

  if (agent) {
    agent.addRequest(this, connectOptions);
    return;
  }
  // A socket of its own, closed after the response.
  this._last = true;
  this.shouldKeepAlive = false;
  if (connectOptions.socketPath) {
    connectOptions = { ...connectOptions, path: connectOptions.socketPath };
  } else if (connectOptions.path) {
    connectOptions = { ...connectOptions, path: undefined };
  }
  if (typeof connectOptions.createConnection !== 'function') {
    this.onSocket(net.createConnection(connectOptions));
    return;
  }
  // createConnection returns the socket or hands it (or an error) to the callback, once.
  var created = once((error, socket) => {
    if (error)
      process.nextTick(emitRequestError, this, error);
    else
      this.onSocket(socket);
  });
  try {
    var socket = connectOptions.createConnection(connectOptions, created);
    if (socket)
      created(null, socket);
  } catch (error) {
    created(error);
  }
}
ObjectSetPrototypeOf(ClientRequest.prototype, OutgoingMessage.prototype);
ObjectSetPrototypeOf(ClientRequest, OutgoingMessage);

var proto = ClientRequest.prototype;

proto._implicitHeader = function _implicitHeader() {
  if (this._header)
    throw ERR_HTTP_HEADERS_SENT('render');
  this._storeHeader(this.method + ' ' + this.path + ' HTTP/1.1\r\n', this[kOutHeaders]);
};

// The whole request is with the socket: the observers' view of the request starts here.
proto._finish = function _finish() {
  var parent = OutgoingMessage.prototype._finish;
  parent.call(this);
  if (hasObserver('http')) {
    var detail = { req: { method: this.method, url: this.protocol + '//' + this.host + this.path, headers: this.getHeaders() } };
    startPerf(this, kClientRequestStatistics, { type: 'http', name: 'HttpClient', detail });
  }
  if (startChannel.hasSubscribers)
    startChannel.publish({ request: this });
  if (isTraceHTTPEnabled())
    traceBegin(traceName, this._traceEventId = getNextTraceEventId());
};

function emitAbort(req) {
  req.emit('abort');
}

proto.abort = function abort() {
  if (this.aborted)
    return;
  this.aborted = true;
  process.nextTick(emitAbort, this);
  this.destroy();
};

proto.destroy = function destroy(error) {
  if (this.destroyed)
    return this;
  this.destroyed = true;
  // The rest of the response is of no interest now.
  if (this.res)
    this.res._dump();
  this[kError] = error;
  if (this.socket)
    this.socket.destroy(error);
  return this;
};

// --- The socket ---

proto.onSocket = function onSocket(socket, error) {
  process.nextTick(takeSocket, this, socket, error);
};

// The request was destroyed before its socket came, or the socket could not be had: 'error'
// (a hang-up unless the program aborted) and 'close'.
function endWithoutSocket(req, error) {
  if (!error && !req.aborted)
    error = ConnResetException('socket hang up');
  if (error)
    emitRequestError(req, error);
  req._closed = true;
  req.emit('close');
}

function takeSocket(req, socket, error) {
  if (!req.destroyed && !error) {
    attachSocket(req, socket);
    req._flush();
    return;
  }
  req.destroyed = true;
  if (socket) {
    // A pooled socket that is still good goes back; any other is ended first.
    if (!error && req.agent && !socket.destroyed) {
      socket.emit('free');
    } else {
      finished(socket.destroy(error || req[kError]), (closeError) => {
        if (closeError?.code === 'ERR_STREAM_PREMATURE_CLOSE')
          closeError = null;
        endWithoutSocket(req, closeError || error);
      });
      return;
    }
  }
  endWithoutSocket(req, error || req[kError]);
}

function attachSocket(req, socket) {
  var parser = parsers.alloc();
  var lenient = req.insecureHTTPParser === undefined ? isLenient() : req.insecureHTTPParser;
  parser.initialize(HTTPParser.RESPONSE, new HTTPClientAsyncResource('HTTPINCOMINGMESSAGE', req),
                    req.maxHeaderSize || 0, lenient ? kLenientAll : kLenientNone);
  parser.socket = socket;
  parser.outgoing = req;
  // A header line is a name and a value to the parser.
  var maxLines = req.maxHeadersCount;
  if (typeof maxLines === 'number')
    parser.maxHeaderPairs = maxLines << 1;
  parser.joinDuplicateHeaders = req.joinDuplicateHeaders;
  parser.onIncoming = onResponseHead;
  req.socket = socket;
  req.parser = parser;
  socket.parser = parser;
  socket._httpMessage = req;
  socket.on('error', onSocketError);
  socket.on('data', onSocketData);
  socket.on('end', onSocketEnd);
  socket.on('close', onSocketClose);
  socket.on('drain', onSocketDrain);
  if (req.timeout !== undefined || req.agent?.options?.timeout)
    forwardTimeout(req);
  req.emit('socket', socket);
}

// The listeners that read the response; the close and error ones stay while the socket is ours.
function stopReading(socket) {
  socket.removeListener('data', onSocketData);
  socket.removeListener('end', onSocketEnd);
}

function endParser(socket, req) {
  var parser = socket.parser;
  if (parser) {
    parser.finish();
    freeParser(parser, req, socket);
  }
}

// A socket that fails or ends before a response is a failed request; the flag keeps a second
// report (the close that follows) away.
function reportOnce(req, error) {
  if (req.socket._hadError)
    return;
  req.socket._hadError = true;
  emitRequestError(req, error);
}

function onSocketDrain() {
  var req = this._httpMessage;
  if (req && !req.finished && req[kNeedDrain]) {
    req[kNeedDrain] = false;
    req.emit('drain');
  }
}

function onSocketError(error) {
  var req = this._httpMessage;
  if (req) {
    this._hadError = true;
    emitRequestError(req, error);
  }
  endParser(this, req);
  stopReading(this);
  this.destroy();
}

function onSocketEnd() {
  var req = this._httpMessage;
  if (!req.res)
    reportOnce(req, ConnResetException('socket hang up'));
  endParser(this, req);
  this.destroy();
}

function onSocketClose() {
  var req = this._httpMessage;
  var res = req.res;
  // Read before the parser lets go of it.
  var parser = this.parser;
  req.destroyed = true;
  if (res) {
    if (!res.complete)
      res.destroy(ConnResetException('aborted'));
    req._closed = true;
    req.emit('close');
    if (!res.aborted && res.readable)
      res.push(null);
  } else {
    reportOnce(req, ConnResetException('socket hang up'));
    req._closed = true;
    req.emit('close');
  }
  // What was held for the socket will not be written now.
  if (req.outputData)
    req.outputData.length = 0;
  if (parser) {
    parser.finish();
    freeParser(parser, req, this);
  }
}

function onSocketData(data) {
  var req = this._httpMessage;
  var parser = this.parser;
  var result = parser.execute(data);
  if (result instanceof Error) {
    prepareError(result, parser, data);
    freeParser(parser, req, this);
    stopReading(this);
    this.destroy();
    this._hadError = true;
    emitRequestError(req, result);
    return;
  }
  var res = parser.incoming;
  if (res && res.upgrade) {
    handOver(req, this, parser, data.slice(result, data.length));
  } else if (res && res.complete && !isInformational(res.statusCode)) {
    // The response is read whole; an informational one is followed by the final one.
    stopReading(this);
    this.removeListener('drain', onSocketDrain);
    freeParser(parser, req, this);
  }
}

// A 101 or an answer to CONNECT: the socket leaves HTTP and goes to the program's 'upgrade' or
// 'connect' listener with the bytes read past the head; without a listener it is closed.
function handOver(req, socket, parser, head) {
  var res = parser.incoming;
  req.res = res;
  stopReading(socket);
  socket.removeListener('drain', onSocketDrain);
  if (req.timeoutCb)
    socket.removeListener('timeout', req.timeoutCb);
  socket.removeListener('timeout', onResponseTimeout);
  parser.finish();
  freeParser(parser, req, socket);
  var event = req.method === 'CONNECT' ? 'connect' : 'upgrade';
  if (req.listenerCount(event) === 0) {
    socket.destroy();
    return;
  }
  req.upgradeOrConnect = true;
  socket.emit('agentRemove');
  socket.removeListener('close', onSocketClose);
  socket.removeListener('error', onSocketError);
  socket._httpMessage = null;
  socket.readableFlowing = null;
  req.emit(event, res, socket, head);
  req.destroyed = true;
  req._closed = true;
  req.emit('close');
}

// 1xx other than 101: a provisional answer.
function isInformational(status) {
  return status >= 100 && status < 200 && status !== 101;
}

// The parser's onIncoming for a response head. Its answer: 0 read the body, 1 skip the body,
// 2 skip it and hand the socket over.
function onResponseHead(res, shouldKeepAlive) {
  var socket = this.socket;
  var req = socket._httpMessage;
  // A second response to one request: the connection cannot be trusted.
  if (req.res) {
    socket.destroy();
    return 0;
  }
  req.res = res;
  if (res.upgrade)
    return 2;
  if (req.method === 'CONNECT') {
    res.upgrade = true;
    return 2;
  }
  if (isInformational(res.statusCode)) {
    req.res = null;
    if (res.statusCode === 100)
      req.emit('continue');
    req.emit('information', {
      statusCode: res.statusCode,
      statusMessage: res.statusMessage,
      httpVersion: res.httpVersion,
      httpVersionMajor: res.httpVersionMajor,
      httpVersionMinor: res.httpVersionMinor,
      headers: res.headers,
      rawHeaders: res.rawHeaders,
    });
    return 1;
  }
  // The connection is kept only if the server agrees to keep it.
  if (req.shouldKeepAlive && !shouldKeepAlive && !req.upgradeOrConnect)
    req.shouldKeepAlive = false;
  reportResponse(req, res);
  res.req = req;
  // Ours first, so that the socket is settled whatever the program's listeners do.
  res.on('end', onResponseEnd);
  req.on('finish', onRequestFinish);
  socket.on('timeout', onResponseTimeout);
  // Nobody can read a response nobody listens for: its body is thrown away.
  var listened = !req.aborted && req.emit('response', res);
  if (!listened)
    res._dump();
  if (req.method === 'HEAD')
    return 1;
  if (res.statusCode === 304) {
    res.complete = true;
    return 1;
  }
  return 0;
}

function reportResponse(req, res) {
  if (hasObserver('http') && req[kClientRequestStatistics]) {
    var detail = { res: { statusCode: res.statusCode, statusMessage: res.statusMessage, headers: res.headers } };
    stopPerf(req, kClientRequestStatistics, { detail });
  }
  if (responseChannel.hasSubscribers)
    responseChannel.publish({ request: req, response: res });
  if (isTraceHTTPEnabled() && typeof req._traceEventId === 'number')
    traceEnd(traceName, req._traceEventId, { path: req.path, statusCode: res.statusCode });
}

function onResponseTimeout() {
  var res = this._httpMessage?.res;
  if (res)
    res.emit('timeout');
}

function onResponseEnd() {
  var req = this.req;
  var socket = req.socket;
  if (socket) {
    if (req.timeoutCb)
      socket.removeListener('timeout', emitRequestTimeout);
    socket.removeListener('timeout', onResponseTimeout);
  }
  req._ended = true;
  if (!req.shouldKeepAlive) {
    // Closed once what is queued on it is written.
    if (socket.writable)
      typeof socket.destroySoon == 'function' ? socket.destroySoon() : socket.end();
  } else if (!this.aborted && req.writableFinished) {
    // Only a socket with all of the request handed to the kernel is given to another request.
    releaseSocket(req);
  }
}

// The response can end before the request is written; the socket is let go once both are done.
function onRequestFinish() {
  if (this.shouldKeepAlive && this._ended)
    releaseSocket(this);
}

// The socket goes back to the agent, after the program's own 'end' listeners have run.
function releaseSocket(req) {
  var socket = req.socket;
  if (req.timeoutCb) {
    socket.setTimeout(0, req.timeoutCb);
    req.timeoutCb = null;
  }
  socket.removeListener('close', onSocketClose);
  socket.removeListener('error', onSocketError);
  stopReading(socket);
  var asyncId = socket._handle?.getAsyncId ? socket._handle.getAsyncId() : undefined;
  defaultTriggerAsyncIdScope(asyncId, process.nextTick, freeSocket, req);
  req.destroyed = true;
  // Destroying the response later must not destroy a socket another request may have.
  if (req.res)
    req.res.socket = null;
}

function freeSocket(req) {
  req._closed = true;
  req.emit('close');
  if (req.socket)
    req.socket.emit('free');
}

// --- Time-outs and socket settings ---

function emitRequestTimeout() {
  var req = this._httpMessage;
  if (req)
    req.emit('timeout');
}

// The socket's 'timeout' is the request's, once; timeoutCb marks it for removal at the end.
function forwardTimeout(req) {
  if (req.timeoutCb)
    return;
  req.timeoutCb = emitRequestTimeout;
  var socket = req.socket;
  if (socket)
    socket.once('timeout', emitRequestTimeout);
  else
    req.on('socket', (assigned) => assigned.once('timeout', emitRequestTimeout));
}

function setSocketTimeout(socket, msecs) {
  if (socket.connecting)
    socket.once('connect', () => socket.setTimeout(msecs));
  else
    socket.setTimeout(msecs);
}

proto.setTimeout = function setTimeout(msecs, callback) {
  if (this._ended)
    return this;
  forwardTimeout(this);
  var duration = getTimerDuration(msecs, 'msecs');
  if (callback)
    this.once('timeout', callback);
  if (this.socket)
    setSocketTimeout(this.socket, duration);
  else
    this.once('socket', (socket) => setSocketTimeout(socket, duration));
  return this;
};

proto.clearTimeout = function clearTimeout(callback) {
  this.setTimeout(0, callback);
};

// A call on the socket, once the request has one and it is connected.
proto._deferToConnect = function _deferToConnect(method, args) {
  var call = () => {
    if (method)
      ReflectApply(this.socket[method], this.socket, args);
  };
  var whenConnected = () => {
    if (this.socket.writable)
      call();
    else
      this.socket.once('connect', call);
  };
  if (this.socket)
    whenConnected();
  else
    this.once('socket', whenConnected);
};

proto.setNoDelay = function setNoDelay(noDelay) {
  var args = [noDelay];
  this._deferToConnect('setNoDelay', args);
};

proto.setSocketKeepAlive = function setSocketKeepAlive(enable, initialDelay) {
  var args = [enable, initialDelay];
  this._deferToConnect('setKeepAlive', args);
};

export default {
  ClientRequest,
};
