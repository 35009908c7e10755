// node:_http_incoming: IncomingMessage, the readable side of an HTTP message: a request on a
// server, a response on a client. The parser pushes the body into it and hands it the raw header
// lines; `headers` and `trailers` are built from those lines when first read.
var { ObjectDefineProperty, ObjectSetPrototypeOf, Symbol } = require("internal:http").primordials;
var { Readable, finished } = require("node:stream");

var kHeaders = Symbol('kHeaders');
var kHeadersDistinct = Symbol('kHeadersDistinct');
var kHeadersCount = Symbol('kHeadersCount');
var kTrailers = Symbol('kTrailers');
var kTrailersDistinct = Symbol('kTrailersDistinct');
var kTrailersCount = Symbol('kTrailersCount');

// The socket flows again only if nobody paused it by hand.
function readStart(socket) {
  if (socket && !socket._paused && socket.readable) socket.resume();
}

function readStop(socket) {
  if (socket) socket.pause();
}

// Functions of built-in code are not constructors: each constructor is made as script code.
var IncomingMessage = require("internal:shared").constructorFor("IncomingMessage", "socket", initIncomingMessage, 26);

function initIncomingMessage(socket) {
  Readable.call(this, socket ? { highWaterMark: socket.readableHighWaterMark } : undefined);
  // The parser fills the queue itself: no read-ahead until the message is read from.
  this._readableState.readingMore = true;
  this.socket = socket;
  this.httpVersionMajor = null;
  this.httpVersionMinor = null;
  this.httpVersion = null;
  this.complete = false;
  this[kHeaders] = null;
  this[kHeadersCount] = 0;
  this.rawHeaders = [];
  this[kTrailers] = null;
  this[kTrailersCount] = 0;
  this.rawTrailers = [];
  this.joinDuplicateHeaders = false;
  this.aborted = false;
  this.upgrade = null;
  // A request's.
  this.url = '';
  this.method = null;
  // A response's.
  this.statusCode = null;
  this.statusMessage = null;
  this.client = socket;
  this._consuming = false;
  // Set once the message is thrown away unread.
  this._dumped = false;
}
ObjectSetPrototypeOf(IncomingMessage.prototype, Readable.prototype);
ObjectSetPrototypeOf(IncomingMessage, Readable);

ObjectDefineProperty(IncomingMessage.prototype, 'connection', {
  __proto__: null,
  get: function () {
    return this.socket;
  },
  set: function (value) {
    this.socket = value;
  },
});

// A header object built on first read from the raw lines (`count` of them), or set by hand.
function lazyHeaders(name, cache, raw, count, distinct) {
  ObjectDefineProperty(IncomingMessage.prototype, name, {
    __proto__: null,
    get: function () {
      if (!this[cache]) {
        const lines = this[raw];
        const dest = distinct ? { __proto__: null } : {};
        this[cache] = dest;
        for (let i = 0; i < this[count]; i += 2) {
          if (distinct) this._addHeaderLineDistinct(lines[i], lines[i + 1], dest);
          else this._addHeaderLine(lines[i], lines[i + 1], dest);
        }
      }
      return this[cache];
    },
    set: function (value) {
      this[cache] = value;
    },
  });
}
lazyHeaders('headers', kHeaders, 'rawHeaders', kHeadersCount, false);
lazyHeaders('headersDistinct', kHeadersDistinct, 'rawHeaders', kHeadersCount, true);
lazyHeaders('trailers', kTrailers, 'rawTrailers', kTrailersCount, false);
lazyHeaders('trailersDistinct', kTrailersDistinct, 'rawTrailers', kTrailersCount, true);

IncomingMessage.prototype.setTimeout = function setTimeout(msecs, callback) {
  if (callback) this.on('timeout', callback);
  this.socket.setTimeout(msecs);
  return this;
};

// The parser pushes the body as it comes; reading only has to let the socket flow.
IncomingMessage.prototype._read = function _read(n) {
  if (!this._consuming) {
    this._readableState.readingMore = false;
    this._consuming = true;
  }
  if (this.socket.readable) readStart(this.socket);
};

// A message destroyed before it was read to its end is aborted, and takes its socket with it;
// the destroy completes once the socket has closed.
IncomingMessage.prototype._destroy = function _destroy(err, cb) {
  if (!this.readableEnded || !this.complete) {
    this.aborted = true;
    this.emit('aborted');
  }
  const socket = this.socket;
  if (socket && !socket.destroyed && this.aborted) {
    socket.destroy(err);
    const stop = finished(socket, (socketErr) => {
      if (socketErr?.code === 'ERR_STREAM_PREMATURE_CLOSE') socketErr = null;
      stop();
      process.nextTick(finishDestroy, this, socketErr || err, cb);
    });
  } else {
    process.nextTick(finishDestroy, this, err, cb);
  }
};

// The error goes on only to a message with 'error' listeners, as node has always done.
function finishDestroy(message, err, cb) {
  if (message.listenerCount('error') === 0) cb();
  else cb(err);
}

// The parser's header (or, once the body is complete, trailer) lines, as a flat name, value list.
IncomingMessage.prototype._addHeaderLines = function _addHeaderLines(lines, count) {
  if (!lines || !lines.length) return;
  let dest;
  if (this.complete) {
    this.rawTrailers = lines;
    this[kTrailersCount] = count;
    dest = this[kTrailers];
  } else {
    this.rawHeaders = lines;
    this[kHeadersCount] = count;
    dest = this[kHeaders];
  }
  if (dest) for (let i = 0; i < count; i += 2) this._addHeaderLine(lines[i], lines[i + 1], dest);
};

// How repeated header lines combine: most fields are lists joined with ", "; the fields below
// keep their first value (or join too, with joinDuplicateHeaders); Cookie joins with "; " and
// Set-Cookie is an array.
var kList = 0;
var kFirst = 1;
var kCookie = 2;
var kArray = 3;
var kFieldKinds = { __proto__: null, 'set-cookie': kArray, cookie: kCookie };
var kFirstWins = ['age', 'authorization', 'content-length', 'content-type', 'etag', 'expires', 'from', 'host',
  'if-modified-since', 'if-unmodified-since', 'last-modified', 'location', 'max-forwards', 'proxy-authorization',
  'referer', 'retry-after', 'server', 'user-agent'];
for (const name of kFirstWins) kFieldKinds[name] = kFirst;
// Common spellings of common fields map to their lower case without a toLowerCase call.
var kLowerOf = { __proto__: null, ETag: 'etag' };
for (const name of [...kFirstWins, 'set-cookie', 'cookie', 'date', 'vary', 'origin', 'expect', 'accept', 'upgrade',
  'if-match', 'connection', 'cache-control', 'if-none-match', 'accept-encoding', 'accept-language', 'x-forwarded-for',
  'content-encoding', 'x-forwarded-host', 'transfer-encoding', 'x-forwarded-proto']) {
  kLowerOf[name] = name;
  kLowerOf[name.replace(/(^|-)([a-z])/g, (m, dash, letter) => dash + letter.toUpperCase())] = name;
}

IncomingMessage.prototype._addHeaderLine = function _addHeaderLine(field, value, dest) {
  const name = kLowerOf[field] || field.toLowerCase();
  const kind = kFieldKinds[name];
  if (kind === undefined || kind === kCookie) {
    if (typeof dest[name] === 'string') dest[name] += (kind === kCookie ? '; ' : ', ') + value;
    else dest[name] = value;
  } else if (kind === kArray) {
    if (dest[name] !== undefined) dest[name].push(value);
    else dest[name] = [value];
  } else if (dest[name] === undefined) {
    dest[name] = value;
  } else if (this.joinDuplicateHeaders) {
    dest[name] += ', ' + value;
  }
};

IncomingMessage.prototype._addHeaderLineDistinct = function _addHeaderLineDistinct(field, value, dest) {
  const name = field.toLowerCase();
  if (!dest[name]) dest[name] = [value];
  else dest[name].push(value);
};

// Reads the message to its end and drops it ('data' listeners too, so queued data reaches none).
IncomingMessage.prototype._dump = function _dump() {
  if (this._dumped) return;
  this._dumped = true;
  this.removeAllListeners('data');
  this.resume();
};

export default { IncomingMessage, readStart, readStop };
