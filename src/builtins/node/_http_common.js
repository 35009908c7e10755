// node:_http_common: what HTTP servers and clients share: a pool of parsers, and the parser's
// callbacks that turn what it reads into an IncomingMessage (headers, body, trailers, end).
var { MathMin, Symbol } = require("internal:http").primordials;
var { setImmediate } = require("node:timers");
var { methods, allMethods, HTTPParser } = require("internal:http").httpParserBinding();
var { getOptionValue, endParserResource } = require("internal:http");
var { IncomingMessage, readStart, readStop } = require("node:_http_incoming");

var insecureHTTPParser = getOptionValue('--insecure-http-parser');
// A server may bring its own IncomingMessage class under this key.
var kIncomingMessage = Symbol('IncomingMessage');
var kOnMessageBegin = HTTPParser.kOnMessageBegin | 0;
var kOnHeaders = HTTPParser.kOnHeaders | 0;
var kOnHeadersComplete = HTTPParser.kOnHeadersComplete | 0;
var kOnBody = HTTPParser.kOnBody | 0;
var kOnMessageComplete = HTTPParser.kOnMessageComplete | 0;
var kOnExecute = HTTPParser.kOnExecute | 0;
var kOnTimeout = HTTPParser.kOnTimeout | 0;
// Header lines kept per message by default (name and value count as two).
var kMaxHeaderPairs = 2000;

// Parsers kept for reuse: up to `max` of them, made by `ctor` when none is kept.
class FreeList {
  constructor(name, max, ctor) {
    this.name = name;
    this.ctor = ctor;
    this.max = max;
    this.list = [];
  }

  alloc() {
    return this.list.length > 0 ? this.list.pop() : this.ctor.@apply(this, arguments);
  }

  free(parser) {
    if (this.list.length >= this.max) return false;
    this.list.push(parser);
    return true;
  }
}

// Header lines that came in pieces (a message split across reads, or trailers): gathered here
// until the headers are complete. Past the limit, further lines are dropped.
function onHeaders(lines, url) {
  if (this.maxHeaderPairs <= 0 || this._headers.length < this.maxHeaderPairs) this._headers.push(...lines);
  this._url += url;
}

// The message starts: its IncomingMessage is made and handed to the server or client. Lines
// and url are undefined when they came through onHeaders.
function onHeadersComplete(versionMajor, versionMinor, lines, method, url, statusCode, statusMessage, upgrade,
                           shouldKeepAlive) {
  const socket = this.socket;
  if (lines === undefined) {
    lines = this._headers;
    this._headers = [];
  }
  if (url === undefined) {
    url = this._url;
    this._url = '';
  }
  const MessageClass = socket?.server?.[kIncomingMessage] || IncomingMessage;
  const message = this.incoming = new MessageClass(socket);
  message.httpVersionMajor = versionMajor;
  message.httpVersionMinor = versionMinor;
  message.httpVersion = `${versionMajor}.${versionMinor}`;
  message.joinDuplicateHeaders = socket?.server?.joinDuplicateHeaders || this.joinDuplicateHeaders;
  message.url = url;
  message.upgrade = upgrade;
  // A limit of 0 or less means none.
  const count = this.maxHeaderPairs > 0 ? MathMin(lines.length, this.maxHeaderPairs) : lines.length;
  message._addHeaderLines(lines, count);
  if (typeof method === 'number') {
    // A request: the method comes as its number.
    message.method = allMethods[method];
  } else {
    message.statusCode = statusCode;
    message.statusMessage = statusMessage;
  }
  return this.onIncoming(message, shouldKeepAlive);
}

// Body bytes go into the message as if its _read had pushed them; a full message stops the
// socket until it is read. A message thrown away unread takes nothing.
function onBody(chunk) {
  const message = this.incoming;
  if (message === null || message._dumped) return;
  if (!message.push(chunk)) readStop(this.socket);
}

function onMessageComplete() {
  const message = this.incoming;
  if (message !== null) {
    message.complete = true;
    const trailers = this._headers;
    if (trailers.length) {
      message._addHeaderLines(trailers, trailers.length);
      this._headers = [];
      this._url = '';
    }
    message.push(null);
  }
  // The next message on the connection is read at once.
  readStart(this.socket);
}

var parsers = new FreeList('parsers', 1000, function newParser() {
  const parser = new HTTPParser();
  cleanParser(parser);
  parser[kOnHeaders] = onHeaders;
  parser[kOnHeadersComplete] = onHeadersComplete;
  parser[kOnBody] = onBody;
  parser[kOnMessageComplete] = onMessageComplete;
  return parser;
});

// What a parser holds of one connection, dropped so that a kept parser holds nothing.
function cleanParser(parser) {
  parser._headers = [];
  parser._url = '';
  parser.socket = null;
  parser.incoming = null;
  parser.outgoing = null;
  parser.maxHeaderPairs = kMaxHeaderPairs;
  parser[kOnMessageBegin] = null;
  parser[kOnExecute] = null;
  parser[kOnTimeout] = null;
  parser._consumed = false;
  parser.onIncoming = null;
  parser.joinDuplicateHeaders = null;
}

function closeParser(parser) {
  parser.close();
}

// A connection is done with its parser: it goes back to the pool, or is closed once the stack
// that may still be inside it has unwound. The request and socket let go of it.
function freeParser(parser, req, socket) {
  if (parser) {
    endParserResource(parser);
    if (parser._consumed) parser.unconsume();
    cleanParser(parser);
    parser.remove();
    if (parsers.free(parser)) {
      // Kept, so no destructor runs its async hooks' destroy: this does.
      parser.free();
    } else {
      setImmediate(closeParser, parser);
    }
  }
  if (req) req.parser = null;
  if (socket) socket.parser = null;
}

// A token of RFC 7230 (a method or a header name).
var kToken = /^[\^_`a-zA-Z\-0-9!#$%&'*+.|~]+$/;
function checkIsHttpToken(value) {
  return kToken.test(value);
}

// A character a header value may not hold: controls other than tab, and DEL.
var kBadValueChar = /[^\t\x20-\x7e\x80-\xff]/;
function checkInvalidHeaderChar(value) {
  return kBadValueChar.test(value);
}

// A parse error carries the bytes that failed and says what the parser found.
function prepareError(err, parser, rawPacket) {
  err.rawPacket = rawPacket || parser.getCurrentBuffer();
  if (typeof err.reason === 'string') err.message = `Parse Error: ${err.reason}`;
}

var warnedLenient = false;
function isLenient() {
  if (insecureHTTPParser && !warnedLenient) {
    warnedLenient = true;
    process.emitWarning('Using insecure HTTP parsing');
  }
  return insecureHTTPParser;
}

export default {
  _checkInvalidHeaderChar: checkInvalidHeaderChar,
  _checkIsHttpToken: checkIsHttpToken,
  chunkExpression: /(?:^|\W)chunked(?:$|\W)/i,
  continueExpression: /(?:^|\W)100-continue(?:$|\W)/i,
  CRLF: '\r\n',
  freeParser,
  methods,
  parsers,
  kIncomingMessage,
  HTTPParser,
  isLenient,
  prepareError,
};
