// node:_http_outgoing: OutgoingMessage, what a server's response and a client's request share: the
// header store (lower-case name to [name as given, value]), the head written once with its framing
// (Content-Length, chunked, or to the end of the connection) and connection header, and the body,
// written to the socket once the message owns it and held in `outputData` until then.
var { ArrayIsArray, MathFloor, ObjectDefineProperty, ObjectKeys, ObjectSetPrototypeOf, Symbol } = require("internal:http").primordials;
var { getDefaultHighWaterMark } = require("internal:streams/state");
var EE = require("node:events");
var Stream = require("node:stream");
var { Buffer } = require("node:buffer");
var { validateString } = require("internal:validators");
var {
  kOutHeaders, kNeedDrain, kEmptyObject, utcDate, hideStackFrames, deprecate, debug, defaultTriggerAsyncIdScope, async_id_symbol, codes,
} = require("internal:http");
var {
  _checkIsHttpToken: checkIsHttpToken,
  _checkInvalidHeaderChar: hasInvalidValueChar,
  chunkExpression,
} = require("node:_http_common");
var {
  ERR_HTTP_BODY_NOT_ALLOWED, ERR_HTTP_CONTENT_LENGTH_MISMATCH, ERR_HTTP_HEADERS_SENT, ERR_HTTP_INVALID_HEADER_VALUE,
  ERR_HTTP_TRAILER_INVALID, ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_INVALID_CHAR, ERR_INVALID_HTTP_TOKEN,
  ERR_METHOD_NOT_IMPLEMENTED, ERR_STREAM_ALREADY_FINISHED, ERR_STREAM_CANNOT_PIPE, ERR_STREAM_DESTROYED,
  ERR_STREAM_NULL_VALUES, ERR_STREAM_WRITE_AFTER_END,
} = codes;

var kCorked = Symbol('corked');
var kUniqueHeaders = Symbol('kUniqueHeaders');
var kBytesWritten = Symbol('kBytesWritten');
var kErrored = Symbol('errored');
var kHighWaterMark = Symbol('kHighWaterMark');
var kRejectNonStandardBodyWrites = Symbol('kRejectNonStandardBodyWrites');

// The compilers answer hasOwnProperty of a for-in key inline; Object.hasOwn is a call.
var hasOwnProperty = Object.prototype.hasOwnProperty;
var closeToken = /(?:^|\W)close(?:$|\W)/i;
var crlf = Buffer.from('\r\n');
function nop() {}

var validateHeaderName = hideStackFrames((name, label) => {
  if (typeof name !== 'string' || name.length === 0 || !checkIsHttpToken(name))
    throw ERR_INVALID_HTTP_TOKEN(label || 'Header name', name);
});

var validateHeaderValue = hideStackFrames((name, value) => {
  if (value === undefined)
    throw ERR_HTTP_INVALID_HEADER_VALUE(value, name);
  if (hasInvalidValueChar(value))
    throw ERR_INVALID_CHAR('header content', name);
});

// The names listed in a `uniqueHeaders` option, lower-cased; null when the option is not a list.
function parseUniqueHeadersOption(list) {
  if (!ArrayIsArray(list))
    return null;
  var names = new Set();
  for (var i = 0; i < list.length; i++)
    names.add(list[i].toLowerCase());
  return names;
}

var OutgoingMessage = require("internal:shared").constructorFor("OutgoingMessage", "options", initOutgoingMessage, 36);

function initOutgoingMessage(options) {
  Stream.call(this);
  // Body bytes written before the message owns its socket (a pipelined response, a request
  // still connecting), each as { data, encoding, callback }.
  this.outputData = [];
  this.outputSize = 0;
  this.writable = true;
  this.destroyed = false;
  // The connection ends after this message.
  this._last = false;
  this.chunkedEncoding = false;
  this.shouldKeepAlive = true;
  this.maxRequestsOnConnectionReached = false;
  // Cleared by a Keep-Alive header of the program's own.
  this._defaultKeepAlive = true;
  this.useChunkedEncodingByDefault = true;
  this.sendDate = false;
  // A framing header the program removed stays out of the head.
  this._removedConnection = false;
  this._removedContLen = false;
  this._removedTE = false;
  this.strictContentLength = false;
  this[kBytesWritten] = 0;
  this._contentLength = null;
  this._hasBody = true;
  this._trailer = '';
  this[kNeedDrain] = false;
  this.finished = false;
  this._headerSent = false;
  // cork() calls made before there was a socket to pass them to.
  this[kCorked] = 0;
  this._closed = false;
  this.socket = null;
  this._header = null;
  this[kOutHeaders] = null;
  this._keepAliveTimeout = 0;
  // The server counts what its pipelined responses hold, to stop reading while it is too much.
  this._onPendingData = nop;
  this[kErrored] = null;
  var settings = options ?? kEmptyObject;
  this[kHighWaterMark] = settings.highWaterMark ?? getDefaultHighWaterMark();
  // A body write to a message that may not have one throws instead of being dropped.
  this[kRejectNonStandardBodyWrites] = !!settings.rejectNonStandardBodyWrites;
}
ObjectSetPrototypeOf(OutgoingMessage.prototype, Stream.prototype);
ObjectSetPrototypeOf(OutgoingMessage, Stream);

var proto = OutgoingMessage.prototype;

function accessor(name, get, set) {
  ObjectDefineProperty(proto, name, { __proto__: null, get, set });
}

accessor('errored', function () { return this[kErrored]; });
accessor('closed', function () { return this._closed; });
accessor('writableObjectMode', function () { return false; });
accessor('writableEnded', function () { return this.finished; });
accessor('connection', function () { return this.socket; }, function (socket) { this.socket = socket; });
accessor('writableLength', function () {
  var socket = this.socket;
  return (socket ? socket.writableLength : 0) + this.outputSize;
});
accessor('writableFinished', function () {
  return this.finished && this.outputSize === 0 && (!this.socket || this.socket.writableLength === 0);
});
accessor('writableHighWaterMark', function () {
  var socket = this.socket;
  return socket ? socket.writableHighWaterMark : this[kHighWaterMark];
});
accessor('writableCorked', function () {
  return this[kCorked] + (this.socket ? this.socket.writableCorked : 0);
});
accessor('writableNeedDrain', function () {
  return this[kNeedDrain] && !this.finished && !this.destroyed;
});
ObjectDefineProperty(proto, 'headersSent', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() { return !!this._header; },
});

// The old views of the store: name to value, and lower-case name to name as given.
accessor('_headers', deprecate(function () {
  return this.getHeaders();
}, 'OutgoingMessage.prototype._headers is deprecated', 'DEP0066'), deprecate(function (value) {
  if (value == null) {
    this[kOutHeaders] = null;
  } else if (typeof value === 'object') {
    var store = this[kOutHeaders] = { __proto__: null };
    for (var name of ObjectKeys(value))
      store[name.toLowerCase()] = [name, value[name]];
  }
}, 'OutgoingMessage.prototype._headers is deprecated', 'DEP0066'));

accessor('_headerNames', deprecate(function () {
  var store = this[kOutHeaders];
  if (store === null)
    return null;
  var names = { __proto__: null };
  for (var key in store)
    names[key] = store[key][0];
  return names;
}, 'OutgoingMessage.prototype._headerNames is deprecated', 'DEP0066'), deprecate(function (value) {
  var store = this[kOutHeaders];
  if (typeof value !== 'object' || value === null || store === null)
    return;
  for (var key of ObjectKeys(value)) {
    if (store[key])
      store[key][0] = value[key];
  }
}, 'OutgoingMessage.prototype._headerNames is deprecated', 'DEP0066'));

// --- The header store ---

// A field the program adds: allowed only before the head is written, and checked.
function checkField(message, name, value, action) {
  if (message._header)
    throw ERR_HTTP_HEADERS_SENT(action);
  validateHeaderName(name);
  validateHeaderValue(name, value);
}

function pushValues(list, value) {
  if (ArrayIsArray(value))
    list.push(...value);
  else
    list.push(value);
}

proto.setHeader = function setHeader(name, value) {
  checkField(this, name, value, 'set');
  var store = this[kOutHeaders];
  if (store === null)
    store = this[kOutHeaders] = { __proto__: null };
  store[lowerName(name)] = [name, value];
  return this;
};

// From a Headers or a Map. A Headers object's get() joins Set-Cookie values with commas, which
// cannot be split again, so its cookies are gathered from the iteration and set as one list.
proto.setHeaders = function setHeaders(headers) {
  if (this._header)
    throw ERR_HTTP_HEADERS_SENT('set');
  if (!headers || ArrayIsArray(headers) || typeof headers.keys !== 'function' || typeof headers.get !== 'function')
    throw ERR_INVALID_ARG_TYPE('headers', ['Headers', 'Map'], headers);
  var cookies = null;
  for (var [name, value] of headers) {
    if (name === 'set-cookie') {
      pushValues(cookies ??= [], value);
    } else {
      this.setHeader(name, value);
    }
  }
  if (cookies !== null)
    this.setHeader('set-cookie', cookies);
  return this;
};

proto.appendHeader = function appendHeader(name, value) {
  checkField(this, name, value, 'append');
  var store = this[kOutHeaders];
  var entry = store === null ? undefined : store[lowerName(name)];
  if (entry === undefined)
    return this.setHeader(name, value);
  if (!ArrayIsArray(entry[1]))
    entry[1] = [entry[1]];
  pushValues(entry[1], value);
  return this;
};

proto.getHeader = function getHeader(name) {
  validateString(name, 'name');
  var store = this[kOutHeaders];
  var entry = store === null ? undefined : store[lowerName(name)];
  return entry === undefined ? undefined : entry[1];
};

proto.hasHeader = function hasHeader(name) {
  validateString(name, 'name');
  var store = this[kOutHeaders];
  return store !== null && store[lowerName(name)] !== undefined;
};

proto.getHeaderNames = function getHeaderNames() {
  var store = this[kOutHeaders];
  return store === null ? [] : ObjectKeys(store);
};

proto.getRawHeaderNames = function getRawHeaderNames() {
  var store = this[kOutHeaders];
  var names = [];
  if (store !== null) {
    for (var key in store)
      names.push(store[key][0]);
  }
  return names;
};

proto.getHeaders = function getHeaders() {
  var store = this[kOutHeaders];
  var copy = { __proto__: null };
  if (store !== null) {
    for (var key in store)
      copy[key] = store[key][1];
  }
  return copy;
};

// The headers under the names they were given, for a head written by other means.
proto._renderHeaders = function _renderHeaders() {
  if (this._header)
    throw ERR_HTTP_HEADERS_SENT('render');
  var store = this[kOutHeaders];
  var rendered = {};
  if (store !== null) {
    for (var key in store)
      rendered[store[key][0]] = store[key][1];
  }
  return rendered;
};

proto.removeHeader = function removeHeader(name) {
  validateString(name, 'name');
  if (this._header)
    throw ERR_HTTP_HEADERS_SENT('remove');
  var key = name.toLowerCase();
  if (key === 'connection')
    this._removedConnection = true;
  else if (key === 'content-length')
    this._removedContLen = true;
  else if (key === 'transfer-encoding')
    this._removedTE = true;
  else if (key === 'date')
    this.sendDate = false;
  if (this[kOutHeaders] !== null)
    delete this[kOutHeaders][key];
};

// --- The head ---

// What the head being written has among its fields, as bits; the head is built in module state
// rather than a record per message, since one head is written at a time.
var hasConnection = 1;
var hasLength = 2;
var hasTransferEncoding = 4;
var hasDate = 8;
var hasExpect = 16;
var hasTrailer = 32;
var headSeen = 0;
var headText = '';

function latin1Bytes(text) {
  return Buffer.from(text, 'latin1');
}

// Header names lowered, kept for the names a program asks for again and again (its own constant
// names: 'Content-Type' would otherwise make a new string at every call). Bounded, since the names
// may come from outside too.
var loweredNames = { __proto__: null };
var loweredCount = 0;
function lowerName(name) {
  var lowered = loweredNames[name];
  if (lowered !== undefined)
    return lowered;
  lowered = name.toLowerCase();
  if (loweredCount < 256) {
    loweredNames[name] = lowered;
    loweredCount++;
  }
  return lowered;
}

function sameName(name, lower) {
  return name.length === lower.length && lowerName(name) === lower;
}

// One field line; the fields that frame the message or steer the connection are noted as they go.
function addField(message, name, value, validate) {
  if (validate)
    validateHeaderValue(name, value);
  headText += name + ': ' + value + '\r\n';
  var length = name.length;
  if (length < 4 || length > 17)
    return;
  switch (length) {
    case 4:
      if (sameName(name, 'date'))
        headSeen |= hasDate;
      break;
    case 6:
      if (sameName(name, 'expect'))
        headSeen |= hasExpect;
      break;
    case 7:
      if (sameName(name, 'trailer'))
        headSeen |= hasTrailer;
      break;
    case 10:
      if (sameName(name, 'connection')) {
        headSeen |= hasConnection;
        message._removedConnection = false;
        if (closeToken.test(value))
          message._last = true;
        else
          message.shouldKeepAlive = true;
      } else if (sameName(name, 'keep-alive')) {
        message._defaultKeepAlive = false;
      }
      break;
    case 14:
      if (sameName(name, 'content-length')) {
        headSeen |= hasLength;
        message._contentLength = +value;
        message._removedContLen = false;
      }
      break;
    case 17:
      if (sameName(name, 'transfer-encoding')) {
        headSeen |= hasTransferEncoding;
        message._removedTE = false;
        if (chunkExpression.test(value))
          message.chunkedEncoding = true;
      }
      break;
  }
}

// A list value is several field lines, except for cookies (one Cookie line, as a request carries
// them) and the names the program asked to send once: those are joined.
function addHeader(message, name, value, validate) {
  if (validate)
    validateHeaderName(name);
  // A Content-Disposition beside a known length goes out as Latin-1 bytes.
  if (message._contentLength && sameName(name, 'content-disposition')) {
    value = ArrayIsArray(value) ? value.map(latin1Bytes) : latin1Bytes(value);
  }
  if (!ArrayIsArray(value)) {
    addField(message, name, value, validate);
    return;
  }
  var unique = message[kUniqueHeaders];
  if ((value.length > 1 && sameName(name, 'cookie')) || (unique && unique.has(name.toLowerCase()))) {
    addField(message, name, value.join('; '), validate);
    return;
  }
  for (var j = 0; j < value.length; j++)
    addField(message, name, value[j], validate);
}

function addHeaders(message, headers) {
  if (headers === message[kOutHeaders]) {
    for (var key in headers) {
      var entry = headers[key];
      addHeader(message, entry[0], entry[1], false);
    }
  } else if (ArrayIsArray(headers)) {
    if (headers.length > 0 && ArrayIsArray(headers[0])) {
      for (var i = 0; i < headers.length; i++)
        addHeader(message, headers[i][0], headers[i][1], true);
    } else {
      if (headers.length % 2 !== 0)
        throw ERR_INVALID_ARG_VALUE('headers', headers);
      for (var n = 0; n < headers.length; n += 2)
        addHeader(message, headers[n], headers[n + 1], true);
    }
  } else {
    for (var name in headers) {
      if (hasOwnProperty.@call(headers, name))
        addHeader(message, name, headers[name], true);
    }
  }
}

// The connection header node adds when the program gave none.
function connectionField(message, seen) {
  if (message._removedConnection) {
    // The program took the header out: keep the connection as the protocol would.
    message._last = !message.shouldKeepAlive;
    return '';
  }
  if ((seen & hasConnection) !== 0)
    return '';
  if (!message.shouldKeepAlive || !((seen & hasLength) !== 0 || message.useChunkedEncodingByDefault || message.agent)) {
    message._last = true;
    return 'Connection: close\r\n';
  }
  if (message.maxRequestsOnConnectionReached)
    return 'Connection: close\r\n';
  if (!message._keepAliveTimeout || !message._defaultKeepAlive)
    return 'Connection: keep-alive\r\n';
  // Every response of a server says the same: the text is made once for its two numbers.
  var timeout = message._keepAliveTimeout;
  var limit = message._maxRequestsPerSocket;
  if (timeout !== keptTimeout || limit !== keptLimit) {
    var max = ~~limit > 0 ? ', max=' + limit : '';
    keptText = 'Connection: keep-alive\r\nKeep-Alive: timeout=' + MathFloor(timeout / 1000) + max + '\r\n';
    keptTimeout = timeout;
    keptLimit = limit;
  }
  return keptText;
}
var keptTimeout;
var keptLimit;
var keptText = '';

// How the body is delimited when the program set neither Content-Length nor Transfer-Encoding.
function framingField(message, seen) {
  if ((seen & (hasLength | hasTransferEncoding)) !== 0)
    return '';
  if (!message._hasBody) {
    message.chunkedEncoding = false;
    return '';
  }
  if (!message.useChunkedEncodingByDefault) {
    message._last = true;
    return '';
  }
  if ((seen & hasTrailer) === 0 && !message._removedContLen && typeof message._contentLength === 'number')
    return 'Content-Length: ' + message._contentLength + '\r\n';
  if (!message._removedTE) {
    message.chunkedEncoding = true;
    return 'Transfer-Encoding: chunked\r\n';
  }
  // Neither header: the body runs to the end of the connection.
  message._last = true;
  return '';
}

// The head: `firstLine` (a request or status line with its CRLF), then `headers` (the store, an
// object, a flat [name, value, ...] list or a list of pairs), then the fields node adds itself.
proto._storeHeader = function _storeHeader(firstLine, headers) {
  headSeen = 0;
  headText = firstLine;
  if (headers)
    addHeaders(this, headers);
  var text = headText;
  var seen = headSeen;
  headText = '';
  if (this.sendDate && (seen & hasDate) === 0)
    text += 'Date: ' + utcDate() + '\r\n';
  // A 204 or 304 has no body, so no terminating chunk either: a chunked one closes instead, since
  // a proxy could take a zero chunk for the next response.
  if (this.chunkedEncoding && (this.statusCode === 204 || this.statusCode === 304)) {
    this.chunkedEncoding = false;
    this.shouldKeepAlive = false;
  }
  text += connectionField(this, seen);
  text += framingField(this, seen);
  if ((seen & hasTrailer) !== 0 && this.chunkedEncoding !== true)
    throw ERR_HTTP_TRAILER_INVALID();
  this._header = text + '\r\n';
  this._headerSent = false;
  // A client waiting for 100 Continue needs the head before any body.
  if ((seen & hasExpect) !== 0)
    this._send('');
};

proto._implicitHeader = function _implicitHeader() {
  throw ERR_METHOD_NOT_IMPLEMENTED('_implicitHeader()');
};

proto.flushHeaders = function flushHeaders() {
  if (!this._header)
    this._implicitHeader();
  this._send('');
};

proto.addTrailers = function addTrailers(headers) {
  var text = '';
  var unique = this[kUniqueHeaders];
  var list = ArrayIsArray(headers);
  for (var key of ObjectKeys(headers)) {
    var name = list ? headers[key][0] : key;
    var value = list ? headers[key][1] : headers[key];
    validateHeaderName(name, 'Trailer name');
    if (ArrayIsArray(value)) {
      if (value.length > 1 && !(unique && unique.has(name.toLowerCase()))) {
        for (var i = 0; i < value.length; i++)
          text += trailerLine(name, value[i]);
        continue;
      }
      value = value.join('; ');
    }
    text += trailerLine(name, value);
  }
  this._trailer = text;
};

function trailerLine(name, value) {
  if (hasInvalidValueChar(value))
    throw ERR_INVALID_CHAR('trailer content', name);
  return name + ': ' + value + '\r\n';
}

// --- Writing ---

// The head rides in front of the first body bytes, in one socket write where the encodings allow.
proto._send = function _send(data, encoding, callback, byteLength) {
  if (this._header !== null && !this._headerSent) {
    var head = this._header;
    if (typeof data === 'string' && (!encoding || encoding === 'utf8' || encoding === 'latin1')) {
      data = head + data;
    } else {
      this.outputData.unshift({ data: head, encoding: 'latin1', callback: null });
      this.outputSize += head.length;
      this._onPendingData(head.length);
    }
    this._headerSent = true;
  }
  return this._writeRaw(data, encoding, callback, byteLength);
};

proto._writeRaw = function _writeRaw(data, encoding, callback, byteLength) {
  var socket = this.socket;
  // A destroyed socket's 'close' is on its way, and that ends the message.
  if (socket && socket.destroyed)
    return false;
  if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }
  if (socket && socket._httpMessage === this && socket.writable) {
    if (this.outputData.length > 0)
      this._flushOutput(socket);
    return socket.write(data, encoding, callback);
  }
  this.outputData.push({ data: data, encoding: encoding, callback: callback });
  var size = this.outputSize += data.length;
  this._onPendingData(data.length);
  return size < this[kHighWaterMark];
};

function byteLengthOf(chunk, encoding) {
  return typeof chunk === 'string' ? Buffer.byteLength(chunk, encoding) : chunk.byteLength;
}

// A length the program declared and asked to be held to (strictContentLength), while nothing else
// frames the body.
function holdsToLength(message) {
  return message.strictContentLength && message._contentLength != null && message._hasBody &&
    !message._removedContLen && !message.chunkedEncoding && !message.hasHeader('transfer-encoding');
}

function emitWriteError(message, error, callback) {
  callback(error);
  if (typeof message.emit === 'function' && !message.destroyed)
    message.emit('error', error);
}

// The callback, then 'error', on a later tick, as a write to an ended stream reports.
function reportWriteError(message, error, callback) {
  if (message.destroyed)
    return;
  var trigger = message.socket ? message.socket[async_id_symbol] : undefined;
  defaultTriggerAsyncIdScope(trigger, process.nextTick, emitWriteError, message, error, callback);
}

function uncorkSocket(socket) {
  socket.uncork();
}

function writeBody(message, chunk, encoding, callback, last) {
  if (typeof callback !== 'function')
    callback = nop;
  if (chunk === null)
    throw ERR_STREAM_NULL_VALUES();
  if (typeof chunk !== 'string' && !(chunk instanceof Uint8Array))
    throw ERR_INVALID_ARG_TYPE('chunk', ['string', 'Buffer', 'Uint8Array'], chunk);
  if (message.finished || message.destroyed) {
    var error = message.finished ? ERR_STREAM_WRITE_AFTER_END() : ERR_STREAM_DESTROYED('write');
    if (message.destroyed)
      process.nextTick(callback, error);
    else
      reportWriteError(message, error, callback);
    return false;
  }
  var length;
  if (message.strictContentLength) {
    length = byteLengthOf(chunk, encoding);
    var total = message[kBytesWritten] + length;
    if (holdsToLength(message) && (last ? total !== message._contentLength : total > message._contentLength))
      throw ERR_HTTP_CONTENT_LENGTH_MISMATCH(total, message._contentLength);
    message[kBytesWritten] = total;
  }
  if (!message._header) {
    // A body given whole to end() is framed by its length.
    if (last)
      message._contentLength = length ??= byteLengthOf(chunk, encoding);
    message._implicitHeader();
  }
  if (!message._hasBody) {
    if (message[kRejectNonStandardBodyWrites])
      throw ERR_HTTP_BODY_NOT_ALLOWED();
    debug('this message has no body: the write is dropped');
    process.nextTick(callback);
    return true;
  }
  // The writes of one tick leave in one packet.
  var socket = message.socket;
  if (!last && socket && !socket.writableCorked) {
    socket.cork();
    process.nextTick(uncorkSocket, socket);
  }
  if (!message.chunkedEncoding || chunk.length === 0)
    return message._send(chunk, encoding, callback, length);
  length ??= byteLengthOf(chunk, encoding);
  // Size line, chunk and CRLF go to the socket as four writes, which the cork above keeps in one
  // packet; programs that wrap socket.write count them.
  message._send(length.toString(16), 'latin1', null);
  message._send(crlf, null, null);
  message._send(chunk, encoding, null, length);
  return message._send(crlf, null, callback);
}

proto.write = function write(chunk, encoding, callback) {
  if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }
  var accepted = writeBody(this, chunk, encoding, callback, false);
  if (!accepted)
    this[kNeedDrain] = true;
  return accepted;
};

function emitFinish(message) {
  // An error on the socket is the message's end, reported as such.
  if (message.socket && message.socket._hadError)
    return;
  message.emit('finish');
}

proto.end = function end(chunk, encoding, callback) {
  if (typeof chunk === 'function') {
    callback = chunk;
    chunk = null;
    encoding = null;
  } else if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }
  var socket = this.socket;
  if (this.finished) {
    if (chunk) {
      reportWriteError(this, ERR_STREAM_WRITE_AFTER_END(), typeof callback === 'function' ? callback : nop);
    } else if (typeof callback === 'function') {
      if (this.writableFinished)
        callback(ERR_STREAM_ALREADY_FINISHED('end'));
      else
        this.on('finish', callback);
    }
    return this;
  }
  if (chunk) {
    if (socket)
      socket.cork();
    writeBody(this, chunk, encoding, null, true);
  } else if (!this._header) {
    if (socket)
      socket.cork();
    this._contentLength = 0;
    this._implicitHeader();
  }
  if (typeof callback === 'function')
    this.once('finish', callback);
  if (holdsToLength(this) && this[kBytesWritten] !== this._contentLength)
    throw ERR_HTTP_CONTENT_LENGTH_MISMATCH(this[kBytesWritten], this._contentLength);
  // A closure: bind costs several times more on this engine.
  var onWritten = () => emitFinish(this);
  if (this._hasBody && this.chunkedEncoding)
    this._send('0\r\n' + this._trailer + '\r\n', 'latin1', onWritten);
  else if (!this._headerSent || this.writableLength || chunk)
    this._send('', 'latin1', onWritten);
  else
    process.nextTick(onWritten);
  if (socket) {
    // end() lifts every cork, the program's too.
    socket._writableState.corked = 1;
    socket.uncork();
  }
  this[kCorked] = 0;
  this.finished = true;
  if (this.outputData.length === 0 && socket && socket._httpMessage === this)
    this._finish();
  return this;
};

// All of the message is with the socket (which may not have sent it yet).
proto._finish = function _finish() {
  this.emit('prefinish');
};

// The server and the client call this once the message owns its socket: what was held goes out.
proto._flush = function _flush() {
  var socket = this.socket;
  if (!socket || !socket.writable)
    return;
  var accepted = this._flushOutput(socket);
  if (this.finished) {
    this._finish();
  } else if (accepted && this[kNeedDrain]) {
    this[kNeedDrain] = false;
    this.emit('drain');
  }
};

proto._flushOutput = function _flushOutput(socket) {
  for (; this[kCorked] > 0; this[kCorked]--)
    socket.cork();
  var held = this.outputData;
  if (held.length === 0)
    return undefined;
  var accepted;
  socket.cork();
  for (var i = 0; i < held.length; i++) {
    var entry = held[i];
    accepted = socket.write(entry.data, entry.encoding, entry.callback);
    entry.data = null;
  }
  socket.uncork();
  this.outputData = [];
  this._onPendingData(-this.outputSize);
  this.outputSize = 0;
  return accepted;
};

proto.cork = function cork() {
  if (this.socket)
    this.socket.cork();
  else
    this[kCorked]++;
};

proto.uncork = function uncork() {
  if (this.socket)
    this.socket.uncork();
  else if (this[kCorked] > 0)
    this[kCorked]--;
};

proto.setTimeout = function setTimeout(msecs, callback) {
  if (callback)
    this.on('timeout', callback);
  if (this.socket)
    this.socket.setTimeout(msecs);
  else
    this.once('socket', (socket) => socket.setTimeout(msecs));
  return this;
};

// The socket goes with the message, now or once it is assigned.
proto.destroy = function destroy(error) {
  if (this.destroyed)
    return this;
  this.destroyed = true;
  this[kErrored] = error;
  if (this.socket)
    this.socket.destroy(error);
  else
    this.once('socket', (socket) => socket.destroy(error));
  return this;
};

// A message is written to, never read from.
proto.pipe = function pipe() {
  this.emit('error', ERR_STREAM_CANNOT_PIPE());
};

proto[EE.captureRejectionSymbol] = function (error, event) {
  this.destroy(error);
};

export default {
  kHighWaterMark,
  kUniqueHeaders,
  parseUniqueHeadersOption,
  validateHeaderName,
  validateHeaderValue,
  OutgoingMessage,
};
