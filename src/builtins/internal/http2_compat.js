// internal:http2_compat: the request/response pair a node:http2 server hands to 'request'
// listeners, shaped like node:http's so that handlers written for HTTP/1 run unchanged. Each pair
// wraps one server stream; node:http2 builds the classes once with the way to reach a session's
// socket (`socketOf`), which only it knows.
var { Readable, Stream } = require("node:stream");
var { nodeError } = require("internal:errors");
var { validateFunction, validateObject, validateString, validateLinkHeaderValue, checkIsHttpToken } = require("internal:validators");

var objectKeys = Object.keys;
var hasOwn = Object.hasOwn;
var isArray = Array.isArray;
var reflectGetPrototypeOf = Reflect.getPrototypeOf;
var nextTick = process.nextTick;

// The stream's link to the pair (and to the socket view they share): the stream's listeners are
// functions made once, which find the pair through it.
var kPair = Symbol("kHttp2CompatPair");

function pairOf(stream) {
  var pair = stream[kPair];
  if (pair === @undefined)
    stream[kPair] = pair = { __proto__: null, request: @undefined, response: @undefined, socket: null };
  return pair;
}

function headersSentError() {
  return nodeError(Error, "ERR_HTTP2_HEADERS_SENT", "Response has already been initiated.");
}

function destroyedStreamError() {
  return nodeError(Error, "ERR_HTTP2_INVALID_STREAM", "The stream has been destroyed");
}

function tokenError(name) {
  return nodeError(TypeError, "ERR_INVALID_HTTP_TOKEN", `Header name must be a valid HTTP token ["${name}"]`);
}

// Each warning is told once per process, however many responses trip it.
var warned = { __proto__: null };
function warnOnce(key, message) {
  if (warned[key])
    return;
  warned[key] = true;
  process.emitWarning(message, "UnsupportedWarning");
}

function warnStatusMessage() {
  warnOnce("statusMessage", "Status message is not supported by HTTP/2 (RFC7540 8.1.2.4)");
}

// The request pseudo-headers belong to the protocol; `:protocol` (extended CONNECT) may be set.
var reservedPseudoHeaders = { __proto__: null, ":status": true, ":method": true, ":path": true, ":authority": true, ":scheme": true };
var knownPseudoHeaders = { __proto__: null, ":status": true, ":method": true, ":path": true, ":authority": true, ":scheme": true, ":protocol": true };

// HTTP/2 has no connection-specific fields: only `connection: trailers` means anything, and any
// other value is dropped with a warning.
function droppedConnectionField(name, value) {
  return name === "connection" && value !== "trailers";
}

// The checks every outgoing field (header or trailer) passes; `name` is already lowered.
function checkField(name, value) {
  if (typeof name !== "string" || name.length === 0 || name.includes(" "))
    throw tokenError(name);
  if (reservedPseudoHeaders[name] === true)
    throw nodeError(TypeError, "ERR_HTTP2_PSEUDOHEADER_NOT_ALLOWED", "Cannot set HTTP/2 pseudo-headers");
  if (value == null)
    throw nodeError(TypeError, "ERR_HTTP2_INVALID_HEADER_VALUE", `Invalid value "${value}" for header "${name}"`);
  if (droppedConnectionField(name, value))
    warnOnce("connection", "The provided connection header is not valid, the value will be dropped from the header and will never be in use.");
}

function normalName(name) {
  return name.trim().toLowerCase();
}

function makeCompatibility(socketOf) {
  // -- The socket view ---------------------------------------------------------------------------
  // `req.socket` is the session's socket for reading facts (addresses, encryption, timeouts), with
  // the stream standing in for the calls a handler makes on a socket (end, destroy, events): the
  // socket carries every stream of the session, so reading or writing it directly is refused.
  var TO_STREAM_BOUND = 1, TO_STREAM = 2, READABLE = 3, SET_TIMEOUT = 4, REFUSED = 5;
  var socketRoutes = {
    __proto__: null,
    on: TO_STREAM_BOUND, once: TO_STREAM_BOUND, end: TO_STREAM_BOUND, emit: TO_STREAM_BOUND, destroy: TO_STREAM_BOUND,
    writable: TO_STREAM, destroyed: TO_STREAM, readable: READABLE, setTimeout: SET_TIMEOUT,
    write: REFUSED, read: REFUSED, pause: REFUSED, resume: REFUSED,
  };

  function manipulationError() {
    return nodeError(Error, "ERR_HTTP2_NO_SOCKET_MANIPULATION", "HTTP/2 sockets should not be directly manipulated (e.g. read and written)");
  }

  // The socket behind the stream; a stream without a session (or whose session let its socket go)
  // answers for itself.
  function socketBehind(stream) {
    var session = stream.session;
    var socket = session !== @undefined ? socketOf(session) : @undefined;
    return socket != null ? socket : stream;
  }

  var socketViewTraps = {
    has(stream, name) {
      return name in stream || name in socketBehind(stream);
    },
    get(stream, name) {
      switch (socketRoutes[name]) {
      case TO_STREAM_BOUND:
        return stream[name].bind(stream);
      case TO_STREAM:
        return stream[name];
      case READABLE: {
        if (stream.destroyed)
          return false;
        var request = pairOf(stream).request;
        return (request !== @undefined ? request : stream).readable;
      }
      case SET_TIMEOUT: {
        var owner = stream.session !== @undefined ? stream.session : stream;
        return owner.setTimeout.bind(owner);
      }
      case REFUSED:
        throw manipulationError();
      }
      var socket = socketBehind(stream);
      var value = socket[name];
      return typeof value === "function" ? value.bind(socket) : value;
    },
    set(stream, name, value) {
      switch (socketRoutes[name]) {
      case TO_STREAM_BOUND:
      case TO_STREAM:
      case READABLE:
        stream[name] = value;
        return true;
      case SET_TIMEOUT:
        (stream.session !== @undefined ? stream.session : stream).setTimeout = value;
        return true;
      case REFUSED:
        throw manipulationError();
      }
      socketBehind(stream)[name] = value;
      return true;
    },
    getPrototypeOf(stream) {
      return reflectGetPrototypeOf(socketBehind(stream));
    },
  };

  // One view per stream, shared by its request and response, made on first use.
  function socketViewOf(stream) {
    var pair = pairOf(stream);
    if (pair.socket === null)
      pair.socket = new Proxy(stream, socketViewTraps);
    return pair.socket;
  }

  // -- Request -----------------------------------------------------------------------------------
  class Http2ServerRequest extends Readable {
    #stream;
    #headers;
    #rawHeaders;
    #trailers = {};
    #rawTrailers = [];
    #aborted = false;
    #closed = false;
    // The stream's data flows into this request once it is first read.
    #attached = false;

    constructor(stream, headers, options, rawHeaders) {
      super({ autoDestroy: false, ...options });
      // A plain object, not a null-prototype one, as node:http's headers are: handlers call
      // headers.hasOwnProperty().
      this.#headers = headers;
      this.#rawHeaders = rawHeaders;
      this.#stream = stream;
      var pair = pairOf(stream);
      pair.socket = null;
      pair.request = this;
      stream.on("trailers", Http2ServerRequest.#onTrailers);
      stream.on("end", Http2ServerRequest.#onEnd);
      // Stream errors reach the server's handlers through the session, never the request.
      stream.on("error", Http2ServerRequest.#ignoreError);
      stream.on("aborted", Http2ServerRequest.#onAborted);
      stream.on("close", Http2ServerRequest.#onClose);
      stream.on("timeout", Http2ServerRequest.#onTimeout);
      this.on("pause", Http2ServerRequest.#pauseStream);
      this.on("resume", Http2ServerRequest.#resumeStream);
    }

    static #onData(chunk) {
      var request = pairOf(this).request;
      if (request !== @undefined && !request.push(chunk))
        this.pause();
    }

    static #onTrailers(trailers, flags, rawTrailers) {
      var request = pairOf(this).request;
      if (request === @undefined)
        return;
      Object.assign(request.#trailers, trailers);
      for (var i = 0; i < rawTrailers.length; i++)
        request.#rawTrailers.push(rawTrailers[i]);
    }

    static #onEnd() {
      var request = pairOf(this).request;
      if (request !== @undefined)
        request.push(null);
    }

    static #ignoreError() {}

    static #onAborted() {
      var request = pairOf(this).request;
      if (request === @undefined || request.#closed)
        return;
      request.#aborted = true;
      request.emit("aborted");
    }

    static #onClose() {
      var pair = pairOf(this);
      var request = pair.request;
      if (request === @undefined)
        return;
      request.#closed = true;
      request.push(null);
      // As node:http does, a body nobody asked for is drained so that the request can end.
      if (!request.#attached && !request._readableState.resumeScheduled)
        request.resume();
      pair.socket = null;
      pair.request = @undefined;
      request.emit("close");
    }

    static #onTimeout() {
      var request = pairOf(this).request;
      if (request !== @undefined)
        request.emit("timeout");
    }

    static #pauseStream() {
      this.#stream.pause();
    }

    static #resumeStream() {
      this.#stream.resume();
    }

    _read(size) {
      var stream = this.#stream;
      if (this.#attached) {
        nextTick(() => stream.resume());
        return;
      }
      this.#attached = true;
      stream.on("data", Http2ServerRequest.#onData);
    }

    get aborted() { return this.#aborted; }
    get complete() { return this.#aborted || this.readableEnded || this.#closed || this.#stream.destroyed; }
    get stream() { return this.#stream; }
    get headers() { return this.#headers; }
    get rawHeaders() { return this.#rawHeaders; }
    get trailers() { return this.#trailers; }
    get rawTrailers() { return this.#rawTrailers; }
    get httpVersionMajor() { return 2; }
    get httpVersionMinor() { return 0; }
    get httpVersion() { return "2.0"; }
    get socket() { return socketViewOf(this.#stream); }
    get connection() { return this.socket; }

    get method() { return this.#headers[":method"]; }
    set method(value) {
      validateString(value, "method");
      if (value.trim() === "")
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "method", value);
      this.#headers[":method"] = value;
    }

    get authority() {
      var headers = this.#headers;
      return headers[":authority"] !== @undefined ? headers[":authority"] : headers.host;
    }

    get scheme() { return this.#headers[":scheme"]; }
    get url() { return this.#headers[":path"]; }
    set url(value) { this.#headers[":path"] = value; }

    setTimeout(msecs, callback) {
      if (!this.#closed)
        this.#stream.setTimeout(msecs, callback);
      return this;
    }
  }

  // -- Response ----------------------------------------------------------------------------------
  class Http2ServerResponse extends Stream {
    #stream;
    #headers = { __proto__: null };
    #trailers = { __proto__: null };
    #statusCode = 200;
    #sendDate = true;
    #ending = false;
    #closed = false;
    #destroyed = false;
    // Whether the stream was a HEAD request's when end() ran: such a stream closes as soon as its
    // headers go, and the response finishes only once the handler ends it.
    #endedAsHead = false;

    constructor(stream, options) {
      super(options);
      this.#stream = stream;
      var pair = pairOf(stream);
      pair.socket = null;
      pair.response = this;
      this.writable = true;
      this.req = pair.request;
      stream.on("drain", Http2ServerResponse.#onDrain);
      stream.on("close", Http2ServerResponse.#onClose);
      stream.on("wantTrailers", Http2ServerResponse.#onWantTrailers);
      stream.on("timeout", Http2ServerResponse.#onTimeout);
    }

    static #onDrain() {
      var response = pairOf(this).response;
      if (response !== @undefined)
        response.emit("drain");
    }

    static #onWantTrailers() {
      this.sendTrailers(pairOf(this).response.#trailers);
    }

    static #onTimeout() {
      var response = pairOf(this).response;
      if (response !== @undefined)
        response.emit("timeout");
    }

    // Runs with the stream as `this`: on its 'close', or from end() once the stream is gone.
    static #onClose() {
      var pair = pairOf(this);
      var response = pair.response;
      if (response === @undefined || this.headRequest !== response.#endedAsHead)
        return;
      response.#closed = true;
      pair.socket = null;
      this.removeListener("wantTrailers", Http2ServerResponse.#onWantTrailers);
      pair.response = @undefined;
      response.emit("finish");
      response.emit("close");
    }

    // Only truthiness is promised: middleware such as finalhandler tests it to see whether
    // headers went out.
    get _header() { return this.headersSent; }
    get writableEnded() { return this.#ending; }
    get finished() { return this.#ending; }
    // As in node:http, a finished response lets go of its socket (its request keeps it).
    get socket() { return this.#closed ? @undefined : socketViewOf(this.#stream); }
    get connection() { return this.socket; }
    get stream() { return this.#stream; }
    get headersSent() { return this.#stream.headersSent; }
    get sendDate() { return this.#sendDate; }
    set sendDate(value) { this.#sendDate = !!value; }
    get writableCorked() { return this.#stream.writableCorked; }
    get writableHighWaterMark() { return this.#stream.writableHighWaterMark; }
    get writableFinished() { return this.#stream.writableFinished; }
    get writableLength() { return this.#stream.writableLength; }

    get statusCode() { return this.#statusCode; }
    set statusCode(value) {
      var code = value | 0;
      if (code >= 100 && code < 200)
        throw nodeError(RangeError, "ERR_HTTP2_INFO_STATUS_NOT_ALLOWED", "Informational status codes cannot be used");
      if (code < 100 || code > 599)
        throw nodeError(RangeError, "ERR_HTTP2_STATUS_INVALID", `Invalid status code: ${code}`);
      this.#statusCode = code;
    }

    // HTTP/2 has no reason phrase.
    get statusMessage() {
      warnStatusMessage();
      return "";
    }
    set statusMessage(value) {
      warnStatusMessage();
    }

    setTrailer(name, value) {
      validateString(name, "name");
      name = normalName(name);
      checkField(name, value);
      this.#trailers[name] = value;
    }

    addTrailers(trailers) {
      for (var name of objectKeys(trailers))
        this.setTrailer(name, trailers[name]);
    }

    getHeader(name) {
      validateString(name, "name");
      return this.#headers[normalName(name)];
    }

    getHeaderNames() {
      return objectKeys(this.#headers);
    }

    getHeaders() {
      return Object.assign({ __proto__: null }, this.#headers);
    }

    hasHeader(name) {
      validateString(name, "name");
      return hasOwn(this.#headers, normalName(name));
    }

    removeHeader(name) {
      validateString(name, "name");
      if (this.#stream.headersSent)
        throw headersSentError();
      name = normalName(name);
      // The date field is written by the stream when it responds; removing it means not sending one.
      if (name === "date")
        this.#sendDate = false;
      else
        delete this.#headers[name];
    }

    setHeader(name, value) {
      validateString(name, "name");
      if (this.#stream.headersSent)
        throw headersSentError();
      this.#putHeader(name, value);
    }

    appendHeader(name, value) {
      validateString(name, "name");
      if (this.#stream.headersSent)
        throw headersSentError();
      this.#addHeader(name, value);
    }

    // The lowered name to store `value` under, or undefined for a connection field to drop. A name
    // that is no token destroys the response (the peer would refuse it) yet is still stored, as
    // node does.
    #fieldName(name, value) {
      name = normalName(name);
      checkField(name, value);
      if (droppedConnectionField(name, value))
        return @undefined;
      if (name[0] === ":") {
        if (knownPseudoHeaders[name] !== true)
          throw nodeError(TypeError, "ERR_HTTP2_INVALID_PSEUDOHEADER", `"${name}" is an invalid pseudoheader or is used incorrectly`);
      } else if (!checkIsHttpToken(name)) {
        this.destroy(tokenError(name));
      }
      return name;
    }

    #putHeader(name, value) {
      name = this.#fieldName(name, value);
      if (name !== @undefined)
        this.#headers[name] = value;
    }

    // Like node:http's appendHeader: a second value turns the field into a list.
    #addHeader(name, value) {
      name = this.#fieldName(name, value);
      if (name === @undefined)
        return;
      var existing = this.#headers[name];
      if (!existing) {
        this.setHeader(name, value);
        return;
      }
      var list = isArray(existing) ? existing : (this.#headers[name] = [existing]);
      if (isArray(value)) {
        for (var i = 0; i < value.length; i++)
          list.push(value[i]);
      } else {
        list.push(value);
      }
    }

    flushHeaders() {
      if (!this.#closed && !this.#stream.headersSent)
        this.writeHead(this.#statusCode);
    }

    // `headers` is an object (each field replaces one set before), or a list as node:http takes
    // it, [[name, value], ...] or [name, value, ...] (its names replace earlier fields; repeats
    // within the list are kept).
    writeHead(statusCode, statusMessage, headers) {
      if (this.#closed || this.stream.destroyed || this.stream.closed)
        return this;
      if (this.#stream.headersSent)
        throw headersSentError();
      if (typeof statusMessage === "string")
        warnStatusMessage();
      if (headers === @undefined && typeof statusMessage === "object")
        headers = statusMessage;

      if (isArray(headers)) {
        var pairs = headers.length > 0 && isArray(headers[0]);
        var step = pairs ? 1 : 2;
        for (var i = 0; i < headers.length; i += step)
          this.removeHeader(pairs ? headers[i][0] : headers[i]);
        if (!pairs && headers.length % 2 !== 0)
          throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "headers", headers);
        for (var j = 0; j < headers.length; j += step) {
          if (pairs)
            this.#addHeader(headers[j][0], headers[j][1]);
          else
            this.#addHeader(headers[j], headers[j + 1]);
        }
      } else if (headers != null && typeof headers === "object") {
        for (var name of objectKeys(headers))
          this.#putHeader(name, headers[name]);
      }

      this.#statusCode = statusCode;
      this.#respond();
      return this;
    }

    #respond() {
      var headers = this.#headers;
      headers[":status"] = this.#statusCode;
      // Trailers are asked for when the body ends, so that setTrailer() works until then.
      this.#stream.respond(headers, { endStream: this.#ending, waitForTrailers: true, sendDate: this.#sendDate });
    }

    cork() {
      this.#stream.cork();
    }

    uncork() {
      this.#stream.uncork();
    }

    write(chunk, encoding, callback) {
      if (typeof encoding === "function") {
        callback = encoding;
        encoding = "utf8";
      }
      var error;
      if (this.#ending)
        error = nodeError(Error, "ERR_STREAM_WRITE_AFTER_END", "write after end");
      else if (this.#closed)
        error = destroyedStreamError();
      else if (this.#destroyed)
        return false;
      if (error !== @undefined) {
        if (typeof callback === "function")
          nextTick(callback, error);
        this.destroy(error);
        return false;
      }
      var stream = this.#stream;
      if (!stream.headersSent)
        this.writeHead(this.#statusCode);
      return stream.write(chunk, encoding, callback);
    }

    end(chunk, encoding, callback) {
      if (typeof chunk === "function") {
        callback = chunk;
        chunk = null;
      } else if (typeof encoding === "function") {
        callback = encoding;
        encoding = "utf8";
      }
      var stream = this.#stream;
      // A second end() only calls back, unless the first came before a HEAD stream's close.
      if ((this.#closed || this.#ending) && this.#endedAsHead === stream.headRequest) {
        if (typeof callback === "function")
          nextTick(callback);
        return this;
      }
      if (chunk != null)
        this.write(chunk, encoding);
      this.#endedAsHead = stream.headRequest;
      this.#ending = true;
      if (typeof callback === "function")
        (stream.writableEnded ? this : stream).once("finish", callback);
      if (!stream.headersSent)
        this.writeHead(this.#statusCode);
      if (this.#closed || stream.destroyed)
        Http2ServerResponse.#onClose.@call(stream);
      else
        stream.end();
      return this;
    }

    destroy(error) {
      if (this.#destroyed)
        return;
      this.#destroyed = true;
      this.#stream.destroy(error);
    }

    setTimeout(msecs, callback) {
      if (!this.#closed)
        this.#stream.setTimeout(msecs, callback);
    }

    createPushResponse(headers, callback) {
      validateFunction(callback, "callback");
      if (this.#closed) {
        nextTick(callback, destroyedStreamError());
        return;
      }
      this.#stream.pushStream(headers, {}, (error, pushed) => {
        if (error)
          callback(error);
        else
          callback(null, new Http2ServerResponse(pushed));
      });
    }

    // Informational responses go before the final headers, never after them.
    #informational(fields) {
      var stream = this.#stream;
      if (stream.headersSent || this.#closed)
        return false;
      stream.additionalHeaders(fields);
      return true;
    }

    writeContinue() {
      return this.#informational({ ":status": 100 });
    }

    writeEarlyHints(hints) {
      validateObject(hints, "hints");
      var link = validateLinkHeaderValue(hints.link);
      if (link.length === 0)
        return false;
      var fields = { __proto__: null };
      for (var name of objectKeys(hints)) {
        if (name !== "link")
          fields[name] = hints[name];
      }
      fields[":status"] = 103;
      fields.Link = link;
      return this.#informational(fields);
    }
  }

  // -- Dispatch ----------------------------------------------------------------------------------
  // A server's 'stream' listener once 'request' has listeners: CONNECT and Expect requests go to
  // their own events, answered 405 or 417 when nobody listens, and the rest to 'request'.
  function dispatchServerStream(RequestClass, ResponseClass, stream, headers, flags, rawHeaders) {
    var server = this;
    var request = new RequestClass(stream, headers, @undefined, rawHeaders);
    var response = new ResponseClass(stream);
    if (headers[":method"] === "CONNECT") {
      if (!server.emit("connect", request, response)) {
        response.statusCode = 405;
        response.end();
      }
      return;
    }
    var expect = headers.expect;
    if (expect === @undefined) {
      server.emit("request", request, response);
      return;
    }
    if (expect === "100-continue") {
      if (server.listenerCount("checkContinue") > 0) {
        server.emit("checkContinue", request, response);
      } else {
        response.writeContinue();
        server.emit("request", request, response);
      }
    } else if (server.listenerCount("checkExpectation") > 0) {
      server.emit("checkExpectation", request, response);
    } else {
      response.statusCode = 417;
      response.end();
    }
  }

  return { Http2ServerRequest, Http2ServerResponse, dispatchServerStream };
}

export default makeCompatibility
