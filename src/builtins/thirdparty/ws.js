// ws: the npm WebSocket package's interface (version 8) in the runtime itself. One framing layer,
// Receiver and Sender over any duplex stream (a node:net or node:tls socket), serves the client
// (handshake through node:http's upgrade) and WebSocketServer (over an http server's upgrade
// event, or handleUpgrade for noServer), with permessage-deflate through node:zlib.
var EventEmitter = require("node:events");
var http = require("node:http");
var net = require("node:net");
var { Duplex, Writable } = require("node:stream");
var { Buffer, isUtf8, Blob } = require("node:buffer");
var process = require("node:process");

var GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
var EMPTY_BUFFER = Buffer.alloc(0);
var SMALL_PAYLOAD = 1024;
var TRAILER = Buffer.from([0x00, 0x00, 0xff, 0xff]);
var BINARY_TYPES = ["nodebuffer", "arraybuffer", "fragments", "blob"];
var readyStates = ["CONNECTING", "OPEN", "CLOSING", "CLOSED"];
var CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3;
var kStatusCode = Symbol("status-code");
var kWebSocket = Symbol("websocket");
var kAborted = Symbol("aborted");
var kListener = Symbol("kListener");
var kForOnEventAttribute = Symbol("kIsForOnEventAttribute");
var tokenPattern = /^[!#$%&'*+\-.0-9A-Z^_`|a-z~]+$/;
var keyPattern = /^[+/0-9A-Za-z]{22}==$/;
var NOOP = () => {};

var lazyCrypto, lazyZlib, lazyHttps, lazyTls;
function crypto() {
  return lazyCrypto || (lazyCrypto = require("node:crypto"));
}
function zlib() {
  return lazyZlib || (lazyZlib = require("node:zlib"));
}

function acceptKey(key) {
  return crypto().createHash("sha1").update(key + GUID).digest("base64");
}

function isValidStatusCode(code) {
  return (code >= 1000 && code <= 1014 && code !== 1004 && code !== 1005 && code !== 1006) || (code >= 3000 && code <= 4999);
}

function isBlob(value) {
  return typeof Blob === "function" && value instanceof Blob;
}

// Converts what send() accepts to a Buffer; `readOnly` says whether the bytes belong to the caller
// (masking must then copy) or to us (masking may work in place).
var converted = { data: EMPTY_BUFFER, readOnly: true };
function toBuffer(data) {
  converted.readOnly = true;
  if (Buffer.isBuffer(data))
    converted.data = data;
  else if (data instanceof ArrayBuffer)
    converted.data = Buffer.from(data);
  else if (ArrayBuffer.isView(data))
    converted.data = Buffer.from(data.buffer, data.byteOffset, data.byteLength);
  else {
    converted.data = Buffer.from(typeof data === "string" ? data : String(data));
    converted.readOnly = false;
  }
  return converted.data;
}

function concat(list, totalLength) {
  if (list.length === 0)
    return EMPTY_BUFFER;
  if (list.length === 1)
    return list[0];
  var target = Buffer.allocUnsafe(totalLength);
  var offset = 0;
  for (var i = 0; i < list.length; i++) {
    target.set(list[i], offset);
    offset += list[i].length;
  }
  return offset < totalLength ? target.subarray(0, offset) : target;
}

function toArrayBuffer(buf) {
  if (buf.length === buf.buffer.byteLength)
    return buf.buffer;
  return buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length);
}

// output[outputOffset + i] = source[sourceOffset + i] ^ key[keyOffset + (i & 3)], for i < length.
function applyMask(source, sourceOffset, key, keyOffset, output, outputOffset, length) {
  var m0 = key[keyOffset], m1 = key[keyOffset + 1], m2 = key[keyOffset + 2], m3 = key[keyOffset + 3];
  var i = 0;
  for (; i + 3 < length; i += 4) {
    output[outputOffset + i] = source[sourceOffset + i] ^ m0;
    output[outputOffset + i + 1] = source[sourceOffset + i + 1] ^ m1;
    output[outputOffset + i + 2] = source[sourceOffset + i + 2] ^ m2;
    output[outputOffset + i + 3] = source[sourceOffset + i + 3] ^ m3;
  }
  for (; i < length; i++)
    output[outputOffset + i] = source[sourceOffset + i] ^ key[keyOffset + (i & 3)];
}

// Masking keys come from one pooled block of random bytes, refilled when used up, so a frame
// costs no call into the random source; the key is copied into the frame's header at `offset`.
var maskPool = null;
var maskPoolOffset = 0;
var maskScratch = null;
function writeMaskKey(target, offset, options) {
  if (options.generateMask) {
    var key = options.maskBuffer || maskScratch || (maskScratch = Buffer.allocUnsafe(4));
    options.generateMask(key);
    target[offset] = key[0];
    target[offset + 1] = key[1];
    target[offset + 2] = key[2];
    target[offset + 3] = key[3];
    return;
  }
  if (maskPool === null || maskPoolOffset === maskPool.length) {
    maskPool = Buffer.allocUnsafe(8192);
    crypto().randomFillSync(maskPool);
    maskPoolOffset = 0;
  }
  target[offset] = maskPool[maskPoolOffset];
  target[offset + 1] = maskPool[maskPoolOffset + 1];
  target[offset + 2] = maskPool[maskPoolOffset + 2];
  target[offset + 3] = maskPool[maskPoolOffset + 3];
  maskPoolOffset += 4;
}

function protocolError(ErrorType, message, prefix, statusCode, code) {
  var err = new ErrorType(prefix ? "Invalid WebSocket frame: " + message : message);
  err.code = code;
  err[kStatusCode] = statusCode;
  return err;
}

// Sec-WebSocket-Extensions: "name; key=value; flag, name2" -> { name: [{ key: ["value"], flag: [true] }], name2: [{}] }.
function parseExtensions(header) {
  var offers = Object.create(null);
  if (typeof header !== "string" || header.trim() === "")
    throw new SyntaxError("Unexpected end of input");
  var items = header.split(",");
  for (var item of items) {
    var parts = item.split(";");
    var name = parts[0].trim();
    if (!tokenPattern.test(name))
      throw new SyntaxError("Unexpected character in extension name: " + JSON.stringify(name));
    var params = Object.create(null);
    for (var i = 1; i < parts.length; i++) {
      var part = parts[i].trim();
      var equals = part.indexOf("=");
      var key = (equals === -1 ? part : part.slice(0, equals)).trim();
      if (!tokenPattern.test(key))
        throw new SyntaxError("Unexpected character in parameter name: " + JSON.stringify(key));
      var value = true;
      if (equals !== -1) {
        value = part.slice(equals + 1).trim();
        if (value.length >= 2 && value[0] === '"' && value[value.length - 1] === '"')
          value = value.slice(1, -1).replace(/\\(.)/g, "$1");
        if (!tokenPattern.test(value))
          throw new SyntaxError("Unexpected character in parameter value: " + JSON.stringify(value));
      }
      (params[key] || (params[key] = [])).push(value);
    }
    (offers[name] || (offers[name] = [])).push(params);
  }
  return offers;
}

function formatExtensions(extensions) {
  return Object.keys(extensions).map((name) => {
    var configurations = extensions[name];
    if (!Array.isArray(configurations))
      configurations = [configurations];
    return configurations.map((params) => [name].concat(Object.keys(params).map((key) => {
      var values = params[key];
      if (!Array.isArray(values))
        values = [values];
      return values.map((v) => (v === true ? key : key + "=" + v)).join("; ");
    })).join("; ")).join(", ");
  }).join(", ");
}

function parseSubprotocols(header) {
  var protocols = new Set();
  for (var part of header.split(",")) {
    var protocol = part.trim();
    if (!tokenPattern.test(protocol))
      throw new SyntaxError("Unexpected character in subprotocol: " + JSON.stringify(protocol));
    if (protocols.has(protocol))
      throw new SyntaxError('The "' + protocol + '" subprotocol is duplicated');
    protocols.add(protocol);
  }
  return protocols;
}

// ---- permessage-deflate

var kPerMessageDeflate = Symbol("permessage-deflate");
var kTotalLength = Symbol("total-length");
var kCallback = Symbol("callback");
var kBuffers = Symbol("buffers");
var kError = Symbol("error");

class PerMessageDeflate {
  constructor(options, isServer, maxPayload) {
    this._maxPayload = maxPayload | 0;
    this._options = options || {};
    this._threshold = this._options.threshold !== undefined ? this._options.threshold : 1024;
    this._isServer = !!isServer;
    this._deflate = null;
    this._inflate = null;
    this.params = null;
  }

  static get extensionName() {
    return "permessage-deflate";
  }

  offer() {
    var options = this._options;
    var params = {};
    if (options.serverNoContextTakeover)
      params.server_no_context_takeover = true;
    if (options.clientNoContextTakeover)
      params.client_no_context_takeover = true;
    if (options.serverMaxWindowBits)
      params.server_max_window_bits = options.serverMaxWindowBits;
    if (options.clientMaxWindowBits)
      params.client_max_window_bits = options.clientMaxWindowBits;
    else if (options.clientMaxWindowBits == null)
      params.client_max_window_bits = true;
    return params;
  }

  accept(configurations) {
    configurations = this.normalizeParams(configurations);
    this.params = this._isServer ? this.acceptAsServer(configurations) : this.acceptAsClient(configurations);
    return this.params;
  }

  cleanup() {
    if (this._inflate) {
      this._inflate.close();
      this._inflate = null;
    }
    if (this._deflate) {
      var callback = this._deflate[kCallback];
      this._deflate.close();
      this._deflate = null;
      if (callback)
        callback(new Error("The deflate stream was closed while data was being processed"));
    }
  }

  acceptAsServer(offers) {
    var options = this._options;
    var accepted = offers.find((params) => {
      if ((options.serverNoContextTakeover === false && params.server_no_context_takeover)
        || (params.server_max_window_bits && (options.serverMaxWindowBits === false
          || (typeof options.serverMaxWindowBits === "number" && options.serverMaxWindowBits > params.server_max_window_bits)))
        || (typeof options.clientMaxWindowBits === "number" && !params.client_max_window_bits))
        return false;
      return true;
    });
    if (!accepted)
      throw new Error("None of the extension offers can be accepted");
    if (options.serverNoContextTakeover)
      accepted.server_no_context_takeover = true;
    if (options.clientNoContextTakeover)
      accepted.client_no_context_takeover = true;
    if (typeof options.serverMaxWindowBits === "number")
      accepted.server_max_window_bits = options.serverMaxWindowBits;
    if (typeof options.clientMaxWindowBits === "number")
      accepted.client_max_window_bits = options.clientMaxWindowBits;
    else if (accepted.client_max_window_bits === true || options.clientMaxWindowBits === false)
      delete accepted.client_max_window_bits;
    return accepted;
  }

  acceptAsClient(response) {
    if (response.length > 1)
      throw new Error("Multiple extension negotiation responses");
    var params = response[0];
    var options = this._options;
    if (options.clientNoContextTakeover === false && params.client_no_context_takeover)
      throw new Error('Unexpected parameter "client_no_context_takeover"');
    if (!params.client_max_window_bits) {
      if (typeof options.clientMaxWindowBits === "number")
        params.client_max_window_bits = options.clientMaxWindowBits;
    } else if (options.clientMaxWindowBits === false
      || (typeof options.clientMaxWindowBits === "number" && params.client_max_window_bits > options.clientMaxWindowBits)) {
      throw new Error('Unexpected or invalid parameter "client_max_window_bits"');
    }
    return params;
  }

  normalizeParams(configurations) {
    for (var params of configurations) {
      for (var key of Object.keys(params)) {
        var value = params[key];
        if (value.length > 1)
          throw new Error('Parameter "' + key + '" must have only a single value');
        value = value[0];
        if (key === "client_max_window_bits" || key === "server_max_window_bits") {
          if (value !== true || key === "server_max_window_bits" || !this._isServer) {
            var bits = +value;
            if (!Number.isInteger(bits) || bits < 8 || bits > 15)
              throw new TypeError('Invalid value for parameter "' + key + '": ' + value);
            value = bits;
          }
        } else if (key === "client_no_context_takeover" || key === "server_no_context_takeover") {
          if (value !== true)
            throw new TypeError('Invalid value for parameter "' + key + '": ' + value);
        } else {
          throw new Error('Unknown parameter "' + key + '"');
        }
        params[key] = value;
      }
    }
    return configurations;
  }

  windowBits(endpoint) {
    var bits = this.params[endpoint + "_max_window_bits"];
    return typeof bits === "number" ? bits : zlib().constants.Z_DEFAULT_WINDOWBITS;
  }

  decompress(data, fin, callback) {
    var endpoint = this._isServer ? "client" : "server";
    if (!this._inflate) {
      var inflate = zlib().createInflateRaw({ ...this._options.zlibInflateOptions, windowBits: this.windowBits(endpoint) });
      inflate[kPerMessageDeflate] = this;
      inflate[kTotalLength] = 0;
      inflate[kBuffers] = [];
      inflate[kError] = null;
      inflate.on("error", inflateOnError);
      inflate.on("data", inflateOnData);
      this._inflate = inflate;
    }
    this._inflate[kCallback] = callback;
    this._inflate.write(data);
    if (fin)
      this._inflate.write(TRAILER);
    this._inflate.flush(() => {
      var inflate = this._inflate;
      if (!inflate)
        return;
      var err = inflate[kError];
      if (err) {
        inflate.close();
        this._inflate = null;
        callback(err);
        return;
      }
      var result = concat(inflate[kBuffers], inflate[kTotalLength]);
      if (inflate._readableState.endEmitted) {
        inflate.close();
        this._inflate = null;
      } else {
        inflate[kTotalLength] = 0;
        inflate[kBuffers] = [];
        if (fin && this.params[endpoint + "_no_context_takeover"])
          this.dropInflate();
      }
      callback(null, result);
    });
  }

  // A fresh stream for the next message where the peer resets its window after each one.
  dropInflate() {
    this._inflate.removeListener("error", inflateOnError);
    this._inflate.on("error", NOOP);
    this._inflate.close();
    this._inflate = null;
  }

  compress(data, fin, callback) {
    var endpoint = this._isServer ? "server" : "client";
    if (!this._deflate) {
      var deflate = zlib().createDeflateRaw({ ...this._options.zlibDeflateOptions, windowBits: this.windowBits(endpoint) });
      deflate[kTotalLength] = 0;
      deflate[kBuffers] = [];
      deflate.on("data", deflateOnData);
      this._deflate = deflate;
    }
    this._deflate[kCallback] = callback;
    this._deflate.write(data);
    this._deflate.flush(zlib().constants.Z_SYNC_FLUSH, () => {
      var deflate = this._deflate;
      if (!deflate)
        return;
      var result = concat(deflate[kBuffers], deflate[kTotalLength]);
      if (fin)
        result = result.subarray(0, result.length - 4);
      deflate[kCallback] = null;
      deflate[kTotalLength] = 0;
      deflate[kBuffers] = [];
      if (fin && this.params[endpoint + "_no_context_takeover"]) {
        deflate.close();
        this._deflate = null;
      }
      callback(null, result);
    });
  }
}

function deflateOnData(chunk) {
  this[kBuffers].push(chunk);
  this[kTotalLength] += chunk.length;
}

function inflateOnData(chunk) {
  this[kTotalLength] += chunk.length;
  var owner = this[kPerMessageDeflate];
  if (owner._maxPayload < 1 || this[kTotalLength] <= owner._maxPayload) {
    this[kBuffers].push(chunk);
    return;
  }
  this[kError] = protocolError(RangeError, "Max payload size exceeded", false, 1009, "WS_ERR_UNSUPPORTED_MESSAGE_LENGTH");
  this.removeListener("data", inflateOnData);
  this[kBuffers] = [];
}

function inflateOnError(err) {
  var owner = this[kPerMessageDeflate];
  owner._inflate = null;
  this.on("error", NOOP);
  var callback = this[kCallback];
  if (this[kError]) {
    callback(this[kError]);
    return;
  }
  err[kStatusCode] = 1007;
  callback(err);
}

// ---- receiving

var GET_INFO = 0, GET_PAYLOAD_LENGTH_16 = 1, GET_PAYLOAD_LENGTH_64 = 2, GET_MASK = 3, GET_DATA = 4, INFLATING = 5;

// Parses frames from the bytes written to it and emits 'message' (data, isBinary), 'ping', 'pong',
// 'conclude' (code, reason) and 'error'. Payloads are views of the written chunks where a frame
// lies in one chunk; a message's fragments are joined once.
class Receiver extends Writable {
  constructor(options = {}) {
    super();
    this._binaryType = options.binaryType || BINARY_TYPES[0];
    this._extensions = options.extensions || {};
    this._isServer = !!options.isServer;
    this._maxPayload = options.maxPayload | 0;
    this._skipUTF8Validation = !!options.skipUTF8Validation;
    this[kWebSocket] = undefined;
    this._buffers = [];
    this._head = 0; // bytes of _buffers[0] already parsed
    this._bufferedBytes = 0;
    this._compressed = false;
    this._payloadLength = 0;
    this._mask = Buffer.alloc(4);
    this._fragmented = 0;
    this._masked = false;
    this._fin = false;
    this._opcode = 0;
    this._totalPayloadLength = 0;
    this._messageLength = 0;
    this._fragments = [];
    this._errored = false;
    this._loop = false;
    this._state = GET_INFO;
  }

  _write(chunk, encoding, cb) {
    if (this._opcode === 0x08 && this._state === GET_INFO)
      return cb();
    this._bufferedBytes += chunk.length;
    this._buffers.push(chunk);
    this.startLoop(cb);
  }

  readByte() {
    var buf = this._buffers[0];
    var byte = buf[this._head++];
    this._bufferedBytes--;
    if (this._head === buf.length) {
      this._buffers.shift();
      this._head = 0;
    }
    return byte;
  }

  consume(n) {
    this._bufferedBytes -= n;
    var first = this._buffers[0];
    var available = first.length - this._head;
    if (n <= available) {
      var start = this._head;
      var whole = n === available;
      if (whole) {
        this._buffers.shift();
        this._head = 0;
        if (start === 0)
          return first;
      } else {
        this._head += n;
      }
      // A small payload is copied out: a view into the read chunk would give the chunk an
      // ArrayBuffer of its own, an allocation and a finalizer for every message.
      if (n <= SMALL_PAYLOAD) {
        var copy = Buffer.allocUnsafe(n);
        first.copy(copy, 0, start, start + n);
        return copy;
      }
      return first.subarray(start, start + n);
    }
    var target = Buffer.allocUnsafe(n);
    var offset = 0;
    while (offset < n) {
      var buf = this._buffers[0];
      var take = Math.min(buf.length - this._head, n - offset);
      target.set(buf.subarray(this._head, this._head + take), offset);
      offset += take;
      this._head += take;
      if (this._head === buf.length) {
        this._buffers.shift();
        this._head = 0;
      }
    }
    return target;
  }

  startLoop(cb) {
    this._loop = true;
    do {
      switch (this._state) {
      case GET_INFO:
        this.getInfo(cb);
        break;
      case GET_PAYLOAD_LENGTH_16:
        this.getPayloadLength16(cb);
        break;
      case GET_PAYLOAD_LENGTH_64:
        this.getPayloadLength64(cb);
        break;
      case GET_MASK:
        this.getMask();
        break;
      case GET_DATA:
        this.getData(cb);
        break;
      default: // INFLATING: the inflate callback goes on
        this._loop = false;
        return;
      }
    } while (this._loop);
    if (!this._errored)
      cb();
  }

  fail(cb, ErrorType, message, prefix, statusCode, code) {
    this._loop = false;
    this._errored = true;
    cb(protocolError(ErrorType, message, prefix, statusCode, code));
  }

  getInfo(cb) {
    if (this._bufferedBytes < 2) {
      this._loop = false;
      return;
    }
    var b0 = this.readByte();
    var b1 = this.readByte();
    if ((b0 & 0x30) !== 0)
      return this.fail(cb, RangeError, "RSV2 and RSV3 must be clear", true, 1002, "WS_ERR_UNEXPECTED_RSV_2_3");
    var compressed = (b0 & 0x40) === 0x40;
    if (compressed && !this._extensions[PerMessageDeflate.extensionName])
      return this.fail(cb, RangeError, "RSV1 must be clear", true, 1002, "WS_ERR_UNEXPECTED_RSV_1");
    this._fin = (b0 & 0x80) === 0x80;
    this._opcode = b0 & 0x0f;
    this._payloadLength = b1 & 0x7f;
    if (this._opcode === 0x00) {
      if (compressed)
        return this.fail(cb, RangeError, "RSV1 must be clear", true, 1002, "WS_ERR_UNEXPECTED_RSV_1");
      if (!this._fragmented)
        return this.fail(cb, RangeError, "invalid opcode 0", true, 1002, "WS_ERR_INVALID_OPCODE");
      this._opcode = this._fragmented;
    } else if (this._opcode === 0x01 || this._opcode === 0x02) {
      if (this._fragmented)
        return this.fail(cb, RangeError, "invalid opcode " + this._opcode, true, 1002, "WS_ERR_INVALID_OPCODE");
      this._compressed = compressed;
    } else if (this._opcode > 0x07 && this._opcode < 0x0b) {
      if (!this._fin)
        return this.fail(cb, RangeError, "FIN must be set", true, 1002, "WS_ERR_EXPECTED_FIN");
      if (compressed)
        return this.fail(cb, RangeError, "RSV1 must be clear", true, 1002, "WS_ERR_UNEXPECTED_RSV_1");
      if (this._payloadLength > 0x7d || (this._opcode === 0x08 && this._payloadLength === 1))
        return this.fail(cb, RangeError, "invalid payload length " + this._payloadLength, true, 1002, "WS_ERR_INVALID_CONTROL_PAYLOAD_LENGTH");
    } else {
      return this.fail(cb, RangeError, "invalid opcode " + this._opcode, true, 1002, "WS_ERR_INVALID_OPCODE");
    }
    if (!this._fin && !this._fragmented)
      this._fragmented = this._opcode;
    this._masked = (b1 & 0x80) === 0x80;
    if (this._isServer) {
      if (!this._masked)
        return this.fail(cb, RangeError, "MASK must be set", true, 1002, "WS_ERR_EXPECTED_MASK");
    } else if (this._masked) {
      return this.fail(cb, RangeError, "MASK must be clear", true, 1002, "WS_ERR_UNEXPECTED_MASK");
    }
    if (this._payloadLength === 126)
      this._state = GET_PAYLOAD_LENGTH_16;
    else if (this._payloadLength === 127)
      this._state = GET_PAYLOAD_LENGTH_64;
    else
      this.haveLength(cb);
  }

  getPayloadLength16(cb) {
    if (this._bufferedBytes < 2) {
      this._loop = false;
      return;
    }
    this._payloadLength = (this.readByte() << 8) | this.readByte();
    this.haveLength(cb);
  }

  getPayloadLength64(cb) {
    if (this._bufferedBytes < 8) {
      this._loop = false;
      return;
    }
    var high = 0;
    for (var i = 0; i < 4; i++)
      high = high * 256 + this.readByte();
    var low = 0;
    for (var j = 0; j < 4; j++)
      low = low * 256 + this.readByte();
    // Lengths must stay exact as numbers: at most 2^53 - 1.
    if (high > 0x1fffff)
      return this.fail(cb, RangeError, "Unsupported WebSocket frame: payload length > 2^53 - 1", false, 1009, "WS_ERR_UNSUPPORTED_DATA_PAYLOAD_LENGTH");
    this._payloadLength = high * 4294967296 + low;
    this.haveLength(cb);
  }

  haveLength(cb) {
    if (this._payloadLength && this._opcode < 0x08) {
      this._totalPayloadLength += this._payloadLength;
      if (this._totalPayloadLength > this._maxPayload && this._maxPayload > 0)
        return this.fail(cb, RangeError, "Max payload size exceeded", false, 1009, "WS_ERR_UNSUPPORTED_MESSAGE_LENGTH");
    }
    this._state = this._masked ? GET_MASK : GET_DATA;
  }

  getMask() {
    if (this._bufferedBytes < 4) {
      this._loop = false;
      return;
    }
    var mask = this._mask;
    mask[0] = this.readByte();
    mask[1] = this.readByte();
    mask[2] = this.readByte();
    mask[3] = this.readByte();
    this._state = GET_DATA;
  }

  getData(cb) {
    var data = EMPTY_BUFFER;
    if (this._payloadLength) {
      if (this._bufferedBytes < this._payloadLength) {
        this._loop = false;
        return;
      }
      data = this.consume(this._payloadLength);
      var mask = this._mask;
      if (this._masked && (mask[0] | mask[1] | mask[2] | mask[3]) !== 0)
        applyMask(data, 0, mask, 0, data, 0, data.length);
    }
    if (this._opcode > 0x07) {
      this.controlMessage(data, cb);
      return;
    }
    if (this._compressed) {
      this._state = INFLATING;
      this.decompress(data, cb);
      return;
    }
    if (data.length) {
      this._messageLength = this._totalPayloadLength;
      this._fragments.push(data);
    }
    this.dataMessage(cb);
  }

  decompress(data, cb) {
    var extension = this._extensions[PerMessageDeflate.extensionName];
    extension.decompress(data, this._fin, (err, buf) => {
      if (err) {
        this._errored = true;
        return cb(err);
      }
      if (buf.length) {
        this._messageLength += buf.length;
        if (this._messageLength > this._maxPayload && this._maxPayload > 0)
          return this.fail(cb, RangeError, "Max payload size exceeded", false, 1009, "WS_ERR_UNSUPPORTED_MESSAGE_LENGTH");
        this._fragments.push(buf);
      }
      this.dataMessage(cb);
      if (this._state === GET_INFO && !this._errored)
        this.startLoop(cb);
    });
  }

  dataMessage(cb) {
    if (!this._fin) {
      this._state = GET_INFO;
      return;
    }
    var messageLength = this._messageLength;
    var fragments = this._fragments;
    this._totalPayloadLength = 0;
    this._messageLength = 0;
    this._fragmented = 0;
    this._fragments = [];
    this._state = GET_INFO;
    if (this._opcode === 2) {
      var data;
      if (this._binaryType === "nodebuffer")
        data = concat(fragments, messageLength);
      else if (this._binaryType === "arraybuffer")
        data = toArrayBuffer(concat(fragments, messageLength));
      else if (this._binaryType === "blob")
        data = new Blob(fragments);
      else
        data = fragments;
      this.emit("message", data, true);
    } else {
      var buf = concat(fragments, messageLength);
      if (!this._skipUTF8Validation && !isUtf8(buf))
        return this.fail(cb, Error, "invalid UTF-8 sequence", true, 1007, "WS_ERR_INVALID_UTF8");
      this.emit("message", buf, false);
    }
  }

  controlMessage(data, cb) {
    this._state = GET_INFO;
    if (this._opcode === 0x08) {
      if (data.length === 0) {
        this._loop = false;
        this.emit("conclude", 1005, EMPTY_BUFFER);
        this.end();
        return;
      }
      var code = (data[0] << 8) | data[1];
      if (!isValidStatusCode(code))
        return this.fail(cb, RangeError, "invalid status code " + code, true, 1002, "WS_ERR_INVALID_CLOSE_CODE");
      var reason = data.subarray(2);
      if (!this._skipUTF8Validation && !isUtf8(reason))
        return this.fail(cb, Error, "invalid UTF-8 sequence", true, 1007, "WS_ERR_INVALID_UTF8");
      this._loop = false;
      this.emit("conclude", code, reason);
      this.end();
      return;
    }
    this.emit(this._opcode === 0x09 ? "ping" : "pong", data);
  }
}

// ---- sending

var SENDER_DEFAULT = 0, SENDER_DEFLATING = 1, SENDER_READING_BLOB = 2;
// Payloads up to this size are copied behind their header into one write; larger ones go as a
// second write of the caller's bytes.
var MERGE_LIMIT = 4096;

// Writes frames to the socket in call order; while a message is compressed (or a Blob read), later
// frames wait in a queue.
class Sender {
  constructor(socket, extensions, generateMask) {
    this._extensions = extensions || {};
    this._generateMask = generateMask;
    this._socket = socket;
    this._firstFragment = true;
    this._compress = false;
    this._bufferedBytes = 0;
    this._queue = [];
    this._state = SENDER_DEFAULT;
    this.onerror = NOOP;
    this[kWebSocket] = undefined;
  }

  // Returns the frame as one buffer (small payloads, written in place) or its header and payload.
  static frame(data, options) {
    var isString = typeof data === "string";
    var length = isString ? (options.byteLength !== undefined ? options.byteLength : Buffer.byteLength(data)) : data.length;
    if (isString && length > MERGE_LIMIT) {
      data = Buffer.from(data);
      isString = false;
    }
    var mask = options.mask;
    var offset = mask ? 6 : 2;
    var lengthField = length;
    if (length >= 65536) {
      offset += 8;
      lengthField = 127;
    } else if (length > 125) {
      offset += 2;
      lengthField = 126;
    }
    var merge = length <= MERGE_LIMIT;
    var target = Buffer.allocUnsafe(merge ? offset + length : offset);
    target[0] = (options.fin ? 0x80 : 0) | (options.rsv1 ? 0x40 : 0) | options.opcode;
    target[1] = lengthField | (mask ? 0x80 : 0);
    if (lengthField === 126) {
      target[2] = length >>> 8;
      target[3] = length & 0xff;
    } else if (lengthField === 127) {
      target[2] = target[3] = 0;
      target.writeUIntBE(length, 4, 6);
    }
    if (mask)
      writeMaskKey(target, offset - 4, options);
    if (merge) {
      if (isString)
        target.write(data, offset, length, "utf8");
      else
        target.set(data, offset);
      if (mask)
        applyMask(target, offset, target, offset - 4, target, offset, length);
      return [target];
    }
    if (!mask)
      return [target, data];
    var payload = options.readOnly ? Buffer.allocUnsafe(length) : data;
    applyMask(data, 0, target, offset - 4, payload, 0, length);
    return [target, payload];
  }

  close(code, data, mask, cb) {
    var buf;
    if (code === undefined) {
      buf = EMPTY_BUFFER;
    } else if (typeof code !== "number" || !isValidStatusCode(code)) {
      throw new TypeError("First argument must be a valid error code number");
    } else if (data === undefined || !data.length) {
      buf = Buffer.allocUnsafe(2);
      buf.writeUInt16BE(code, 0);
    } else {
      var length = Buffer.byteLength(data);
      if (length > 123)
        throw new RangeError("The message must not be greater than 123 bytes");
      buf = Buffer.allocUnsafe(2 + length);
      buf.writeUInt16BE(code, 0);
      if (typeof data === "string")
        buf.write(data, 2);
      else
        buf.set(data, 2);
    }
    var options = { byteLength: buf.length, fin: true, generateMask: this._generateMask, mask, opcode: 0x08, readOnly: false, rsv1: false };
    if (this._state !== SENDER_DEFAULT)
      this.enqueue([this.dispatch, buf, false, options, cb]);
    else
      this.sendFrame(Sender.frame(buf, options), cb);
  }

  ping(data, mask, cb) {
    this.control(0x09, data, mask, cb);
  }

  pong(data, mask, cb) {
    this.control(0x0a, data, mask, cb);
  }

  control(opcode, data, mask, cb) {
    if (isBlob(data)) {
      if (data.size > 125)
        throw new RangeError("The data size must not be greater than 125 bytes");
      var blobOptions = { byteLength: data.size, fin: true, generateMask: this._generateMask, mask, opcode, readOnly: false, rsv1: false };
      if (this._state !== SENDER_DEFAULT)
        this.enqueue([this.getBlobData, data, false, blobOptions, cb]);
      else
        this.getBlobData(data, false, blobOptions, cb);
      return;
    }
    var buf = typeof data === "string" ? Buffer.from(data) : toBuffer(data);
    var readOnly = typeof data === "string" ? false : converted.readOnly;
    if (buf.length > 125)
      throw new RangeError("The data size must not be greater than 125 bytes");
    var options = { byteLength: buf.length, fin: true, generateMask: this._generateMask, mask, opcode, readOnly, rsv1: false };
    if (this._state !== SENDER_DEFAULT)
      this.enqueue([this.dispatch, buf, false, options, cb]);
    else
      this.sendFrame(Sender.frame(buf, options), cb);
  }

  send(data, options, cb) {
    var deflate = this._extensions[PerMessageDeflate.extensionName];
    var opcode = options.binary ? 2 : 1;
    var rsv1 = options.compress;
    var byteLength, readOnly;
    if (typeof data === "string") {
      // Small texts are encoded straight into their frame; deflate needs their bytes.
      byteLength = Buffer.byteLength(data);
      if (byteLength > MERGE_LIMIT || (deflate && options.compress)) {
        data = Buffer.from(data);
        byteLength = data.length;
      }
      readOnly = false;
    } else if (isBlob(data)) {
      byteLength = data.size;
      readOnly = false;
    } else {
      data = toBuffer(data);
      byteLength = data.length;
      readOnly = converted.readOnly;
    }
    if (this._firstFragment) {
      this._firstFragment = false;
      if (rsv1 && deflate && deflate.params[deflate._isServer ? "server_no_context_takeover" : "client_no_context_takeover"])
        rsv1 = byteLength >= deflate._threshold;
      this._compress = rsv1;
    } else {
      rsv1 = false;
      opcode = 0;
    }
    if (options.fin)
      this._firstFragment = true;
    var frameOptions = { byteLength, fin: options.fin, generateMask: this._generateMask, mask: options.mask, opcode, readOnly, rsv1 };
    if (isBlob(data)) {
      if (this._state !== SENDER_DEFAULT)
        this.enqueue([this.getBlobData, data, this._compress, frameOptions, cb]);
      else
        this.getBlobData(data, this._compress, frameOptions, cb);
    } else if (this._state !== SENDER_DEFAULT) {
      this.enqueue([this.dispatch, data, deflate ? this._compress : false, frameOptions, cb]);
    } else {
      this.dispatch(data, deflate ? this._compress : false, frameOptions, cb);
    }
  }

  getBlobData(blob, compress, options, cb) {
    this._bufferedBytes += options.byteLength;
    this._state = SENDER_READING_BLOB;
    blob.arrayBuffer().then((arrayBuffer) => {
      if (this._socket.destroyed) {
        var err = new Error("The socket was closed while the blob was being read");
        process.nextTick(failAll, this, err, cb);
        return;
      }
      this._bufferedBytes -= options.byteLength;
      var data = Buffer.from(arrayBuffer);
      if (!compress) {
        this._state = SENDER_DEFAULT;
        this.sendFrame(Sender.frame(data, options), cb);
        this.dequeue();
      } else {
        this.dispatch(data, compress, options, cb);
      }
    }, (err) => {
      process.nextTick(failAll, this, err, cb);
    });
  }

  dispatch(data, compress, options, cb) {
    if (!compress) {
      this.sendFrame(Sender.frame(data, options), cb);
      return;
    }
    var deflate = this._extensions[PerMessageDeflate.extensionName];
    this._bufferedBytes += options.byteLength;
    this._state = SENDER_DEFLATING;
    deflate.compress(data, options.fin, (_, buf) => {
      if (this._socket.destroyed) {
        callCallbacks(this, new Error("The socket was closed while data was being compressed"), cb);
        return;
      }
      this._bufferedBytes -= options.byteLength;
      this._state = SENDER_DEFAULT;
      options.readOnly = false;
      this.sendFrame(Sender.frame(buf, options), cb);
      this.dequeue();
    });
  }

  dequeue() {
    while (this._state === SENDER_DEFAULT && this._queue.length) {
      var params = this._queue.shift();
      this._bufferedBytes -= params[3].byteLength;
      params[0].call(this, params[1], params[2], params[3], params[4]);
    }
  }

  enqueue(params) {
    this._bufferedBytes += params[3].byteLength;
    this._queue.push(params);
  }

  sendFrame(list, cb) {
    var socket = this._socket;
    if (list.length === 2) {
      socket.cork();
      socket.write(list[0]);
      socket.write(list[1], cb);
      socket.uncork();
    } else {
      socket.write(list[0], cb);
    }
  }
}

function callCallbacks(sender, err, cb) {
  if (typeof cb === "function")
    cb(err);
  for (var params of sender._queue) {
    var callback = params[params.length - 1];
    if (typeof callback === "function")
      callback(err);
  }
}

function failAll(sender, err, cb) {
  callCallbacks(sender, err, cb);
  sender.onerror(err);
}

// ---- events for addEventListener

var kTarget = Symbol("kTarget");
var kType = Symbol("kType");

class Event {
  constructor(type) {
    this[kTarget] = null;
    this[kType] = type;
  }
  get target() {
    return this[kTarget];
  }
  get type() {
    return this[kType];
  }
}

class CloseEvent extends Event {
  constructor(type, options = {}) {
    super(type);
    this._code = options.code === undefined ? 0 : options.code;
    this._reason = options.reason === undefined ? "" : options.reason;
    this._wasClean = options.wasClean === undefined ? false : options.wasClean;
  }
  get code() {
    return this._code;
  }
  get reason() {
    return this._reason;
  }
  get wasClean() {
    return this._wasClean;
  }
}

class ErrorEvent extends Event {
  constructor(type, options = {}) {
    super(type);
    this._error = options.error === undefined ? null : options.error;
    this._message = options.message === undefined ? "" : options.message;
  }
  get error() {
    return this._error;
  }
  get message() {
    return this._message;
  }
}

class MessageEvent extends Event {
  constructor(type, options = {}) {
    super(type);
    this._data = options.data === undefined ? null : options.data;
  }
  get data() {
    return this._data;
  }
}

function callListener(listener, thisArg, event) {
  if (typeof listener === "object" && listener.handleEvent)
    listener.handleEvent.call(listener, event);
  else
    listener.call(thisArg, event);
}

var eventTargetMethods = {
  addEventListener(type, handler, options = {}) {
    for (var existing of this.listeners(type)) {
      if (!options[kForOnEventAttribute] && existing[kListener] === handler && !existing[kForOnEventAttribute])
        return;
    }
    var wrapper;
    if (type === "message") {
      wrapper = function onMessage(data, isBinary) {
        var event = new MessageEvent("message", { data: isBinary ? data : data.toString() });
        event[kTarget] = this;
        callListener(handler, this, event);
      };
    } else if (type === "close") {
      wrapper = function onClose(code, message) {
        var event = new CloseEvent("close", { code, reason: message.toString(), wasClean: this._closeFrameReceived && this._closeFrameSent });
        event[kTarget] = this;
        callListener(handler, this, event);
      };
    } else if (type === "error") {
      wrapper = function onError(error) {
        var event = new ErrorEvent("error", { error, message: error.message });
        event[kTarget] = this;
        callListener(handler, this, event);
      };
    } else if (type === "open") {
      wrapper = function onOpen() {
        var event = new Event("open");
        event[kTarget] = this;
        callListener(handler, this, event);
      };
    } else {
      return;
    }
    wrapper[kForOnEventAttribute] = !!options[kForOnEventAttribute];
    wrapper[kListener] = handler;
    if (options.once)
      this.once(type, wrapper);
    else
      this.on(type, wrapper);
  },

  removeEventListener(type, handler) {
    for (var listener of this.listeners(type)) {
      if (listener[kListener] === handler && !listener[kForOnEventAttribute]) {
        this.removeListener(type, listener);
        break;
      }
    }
  },
};

// ---- the WebSocket

class WebSocket extends EventEmitter {
  constructor(address, protocols, options) {
    super();
    this._binaryType = BINARY_TYPES[0];
    this._closeCode = 1006;
    this._closeFrameReceived = false;
    this._closeFrameSent = false;
    this._closeMessage = EMPTY_BUFFER;
    this._closeTimer = null;
    this._errorEmitted = false;
    this._extensions = {};
    this._paused = false;
    this._protocol = "";
    this._readyState = CONNECTING;
    this._receiver = null;
    this._sender = null;
    this._socket = null;
    this._bufferedAmount = 0;
    this._req = null;
    this._url = undefined;
    if (address !== null) {
      this._isServer = false;
      this._redirects = 0;
      if (protocols === undefined)
        protocols = [];
      else if (!Array.isArray(protocols)) {
        if (typeof protocols === "object" && protocols !== null) {
          options = protocols;
          protocols = [];
        } else {
          protocols = [protocols];
        }
      }
      initAsClient(this, address, protocols, options);
    } else {
      options = options || {};
      this._autoPong = options.autoPong !== undefined ? options.autoPong : true;
      this._closeTimeout = options.closeTimeout || 30000;
      this._isServer = true;
    }
  }

  get binaryType() {
    return this._binaryType;
  }

  set binaryType(type) {
    if (!BINARY_TYPES.includes(type))
      return;
    this._binaryType = type;
    if (this._receiver)
      this._receiver._binaryType = type;
  }

  get bufferedAmount() {
    if (!this._socket)
      return this._bufferedAmount;
    return (this._socket.writableLength || 0) + this._sender._bufferedBytes;
  }

  get extensions() {
    return Object.keys(this._extensions).join();
  }

  get isPaused() {
    return this._paused;
  }

  get protocol() {
    return this._protocol;
  }

  get readyState() {
    return this._readyState;
  }

  get url() {
    return this._url;
  }

  setSocket(socket, head, options) {
    var receiver = new Receiver({
      binaryType: this.binaryType,
      extensions: this._extensions,
      isServer: this._isServer,
      maxPayload: options.maxPayload,
      skipUTF8Validation: options.skipUTF8Validation,
    });
    var sender = new Sender(socket, this._extensions, options.generateMask);
    this._receiver = receiver;
    this._sender = sender;
    this._socket = socket;
    receiver[kWebSocket] = this;
    sender[kWebSocket] = this;
    socket[kWebSocket] = this;
    receiver.on("conclude", receiverOnConclude);
    receiver.on("drain", receiverOnDrain);
    receiver.on("error", receiverOnError);
    receiver.on("message", receiverOnMessage);
    receiver.on("ping", receiverOnPing);
    receiver.on("pong", receiverOnPong);
    sender.onerror = senderOnError;
    if (socket.setTimeout)
      socket.setTimeout(0);
    if (socket.setNoDelay)
      socket.setNoDelay();
    if (head && head.length > 0)
      socket.unshift(head);
    socket.on("close", socketOnClose);
    socket.on("data", socketOnData);
    socket.on("end", socketOnEnd);
    socket.on("error", socketOnError);
    this._readyState = OPEN;
    this.emit("open");
  }

  emitClose() {
    if (!this._socket) {
      this._readyState = CLOSED;
      this.emit("close", this._closeCode, this._closeMessage);
      return;
    }
    var deflate = this._extensions[PerMessageDeflate.extensionName];
    if (deflate)
      deflate.cleanup();
    this._receiver.removeAllListeners();
    this._readyState = CLOSED;
    this.emit("close", this._closeCode, this._closeMessage);
  }

  close(code, data) {
    if (this.readyState === CLOSED)
      return;
    if (this.readyState === CONNECTING) {
      abortHandshake(this, this._req, "WebSocket was closed before the connection was established");
      return;
    }
    if (this.readyState === CLOSING) {
      if (this._closeFrameSent && (this._closeFrameReceived || this._receiver._writableState.errorEmitted))
        this._socket.end();
      return;
    }
    this._readyState = CLOSING;
    this._sender.close(code, data, !this._isServer, (err) => {
      // The socket went away before the close frame could be written.
      if (err)
        return;
      this._closeFrameSent = true;
      if (this._closeFrameReceived || this._receiver._writableState.errorEmitted)
        this._socket.end();
    });
    setCloseTimer(this);
  }

  pause() {
    if (this.readyState === CONNECTING || this.readyState === CLOSED)
      return;
    this._paused = true;
    this._socket.pause();
  }

  resume() {
    if (this.readyState === CONNECTING || this.readyState === CLOSED)
      return;
    this._paused = false;
    if (!this._receiver._writableState.needDrain)
      this._socket.resume();
  }

  ping(data, mask, cb) {
    if (this.readyState === CONNECTING)
      throw new Error("WebSocket is not open: readyState 0 (CONNECTING)");
    if (typeof data === "function") {
      cb = data;
      data = mask = undefined;
    } else if (typeof mask === "function") {
      cb = mask;
      mask = undefined;
    }
    if (typeof data === "number")
      data = data.toString();
    if (this.readyState !== OPEN) {
      sendAfterClose(this, data, cb);
      return;
    }
    if (mask === undefined)
      mask = !this._isServer;
    this._sender.ping(data || EMPTY_BUFFER, mask, cb);
  }

  pong(data, mask, cb) {
    if (this.readyState === CONNECTING)
      throw new Error("WebSocket is not open: readyState 0 (CONNECTING)");
    if (typeof data === "function") {
      cb = data;
      data = mask = undefined;
    } else if (typeof mask === "function") {
      cb = mask;
      mask = undefined;
    }
    if (typeof data === "number")
      data = data.toString();
    if (this.readyState !== OPEN) {
      sendAfterClose(this, data, cb);
      return;
    }
    if (mask === undefined)
      mask = !this._isServer;
    this._sender.pong(data || EMPTY_BUFFER, mask, cb);
  }

  send(data, options, cb) {
    if (this.readyState === CONNECTING)
      throw new Error("WebSocket is not open: readyState 0 (CONNECTING)");
    if (typeof options === "function") {
      cb = options;
      options = {};
    }
    if (typeof data === "number")
      data = data.toString();
    if (this.readyState !== OPEN) {
      sendAfterClose(this, data, cb);
      return;
    }
    var opts = { binary: typeof data !== "string", mask: !this._isServer, compress: true, fin: true, ...options };
    if (!this._extensions[PerMessageDeflate.extensionName])
      opts.compress = false;
    this._sender.send(data || EMPTY_BUFFER, opts, cb);
  }

  terminate() {
    if (this.readyState === CLOSED)
      return;
    if (this.readyState === CONNECTING) {
      abortHandshake(this, this._req, "WebSocket was closed before the connection was established");
      return;
    }
    if (this._socket) {
      this._readyState = CLOSING;
      this._socket.destroy();
    }
  }
}

for (var stateIndex = 0; stateIndex < readyStates.length; stateIndex++) {
  var stateDescriptor = { __proto__: null, enumerable: true, value: stateIndex };
  Object.defineProperty(WebSocket, readyStates[stateIndex], stateDescriptor);
  Object.defineProperty(WebSocket.prototype, readyStates[stateIndex], stateDescriptor);
}

for (var property of ["binaryType", "bufferedAmount", "extensions", "isPaused", "protocol", "readyState", "url"])
  Object.defineProperty(WebSocket.prototype, property, { __proto__: null, enumerable: true });

for (var eventName of ["open", "error", "close", "message"]) {
  ((method) => {
    Object.defineProperty(WebSocket.prototype, "on" + method, {
      __proto__: null,
      enumerable: true,
      get() {
        for (var listener of this.listeners(method)) {
          if (listener[kForOnEventAttribute])
            return listener[kListener];
        }
        return null;
      },
      set(handler) {
        for (var listener of this.listeners(method)) {
          if (listener[kForOnEventAttribute]) {
            this.removeListener(method, listener);
            break;
          }
        }
        if (typeof handler !== "function")
          return;
        this.addEventListener(method, handler, { [kForOnEventAttribute]: true });
      },
    });
  })(eventName);
}

WebSocket.prototype.addEventListener = eventTargetMethods.addEventListener;
WebSocket.prototype.removeEventListener = eventTargetMethods.removeEventListener;

function initAsClient(websocket, address, protocols, options) {
  var opts = {
    allowSynchronousEvents: true,
    autoPong: true,
    closeTimeout: 30000,
    protocolVersion: 13,
    maxPayload: 100 * 1024 * 1024,
    skipUTF8Validation: false,
    perMessageDeflate: true,
    followRedirects: false,
    maxRedirects: 10,
    ...options,
    socketPath: undefined,
    hostname: undefined,
    protocol: undefined,
    timeout: undefined,
    method: "GET",
    host: undefined,
    path: undefined,
    port: undefined,
  };
  websocket._autoPong = opts.autoPong;
  websocket._closeTimeout = opts.closeTimeout;
  if (opts.protocolVersion !== 8 && opts.protocolVersion !== 13)
    throw new RangeError("Unsupported protocol version: " + opts.protocolVersion + " (supported versions: 8, 13)");

  var parsedUrl;
  if (address instanceof URL) {
    parsedUrl = address;
  } else {
    try {
      parsedUrl = new URL(address);
    } catch {
      throw new SyntaxError("Invalid URL: " + address);
    }
  }
  if (parsedUrl.protocol === "http:")
    parsedUrl.protocol = "ws:";
  else if (parsedUrl.protocol === "https:")
    parsedUrl.protocol = "wss:";
  websocket._url = parsedUrl.href;

  var isSecure = parsedUrl.protocol === "wss:";
  var isIpcUrl = parsedUrl.protocol === "ws+unix:";
  var invalidUrlMessage;
  if (parsedUrl.protocol !== "ws:" && !isSecure && !isIpcUrl)
    invalidUrlMessage = 'The URL\'s protocol must be one of "ws:", "wss:", "http:", "https:", or "ws+unix:"';
  else if (isIpcUrl && !parsedUrl.pathname)
    invalidUrlMessage = "The URL's pathname is empty";
  else if (parsedUrl.hash)
    invalidUrlMessage = "The URL contains a fragment identifier";
  if (invalidUrlMessage) {
    var urlError = new SyntaxError(invalidUrlMessage);
    if (websocket._redirects === 0)
      throw urlError;
    emitErrorAndClose(websocket, urlError);
    return;
  }

  var defaultPort = isSecure ? 443 : 80;
  var key = crypto().randomBytes(16).toString("base64");
  var request = isSecure ? (lazyHttps || (lazyHttps = require("node:https"))).request : http.request;
  var protocolSet = new Set();
  var perMessageDeflate;

  opts.createConnection = opts.createConnection || (isSecure ? tlsConnect : netConnect);
  opts.defaultPort = opts.defaultPort || defaultPort;
  opts.port = parsedUrl.port || defaultPort;
  opts.host = parsedUrl.hostname.startsWith("[") ? parsedUrl.hostname.slice(1, -1) : parsedUrl.hostname;
  opts.headers = {
    ...opts.headers,
    "Sec-WebSocket-Version": opts.protocolVersion,
    "Sec-WebSocket-Key": key,
    Connection: "Upgrade",
    Upgrade: "websocket",
  };
  opts.path = parsedUrl.pathname + parsedUrl.search;
  opts.timeout = opts.handshakeTimeout;

  if (opts.perMessageDeflate) {
    perMessageDeflate = new PerMessageDeflate(opts.perMessageDeflate !== true ? opts.perMessageDeflate : {}, false, opts.maxPayload);
    opts.headers["Sec-WebSocket-Extensions"] = formatExtensions({ [PerMessageDeflate.extensionName]: perMessageDeflate.offer() });
  }
  if (protocols.length) {
    for (var protocol of protocols) {
      if (typeof protocol !== "string" || !tokenPattern.test(protocol) || protocolSet.has(protocol))
        throw new SyntaxError("An invalid or duplicated subprotocol was specified");
      protocolSet.add(protocol);
    }
    opts.headers["Sec-WebSocket-Protocol"] = protocols.join(",");
  }
  if (opts.origin) {
    if (opts.protocolVersion < 13)
      opts.headers["Sec-WebSocket-Origin"] = opts.origin;
    else
      opts.headers.Origin = opts.origin;
  }
  if (parsedUrl.username || parsedUrl.password)
    opts.auth = parsedUrl.username + ":" + parsedUrl.password;
  if (isIpcUrl) {
    var parts = opts.path.split(":");
    opts.socketPath = parts[0];
    opts.path = parts[1];
  }

  var req;
  if (opts.followRedirects) {
    if (websocket._redirects === 0) {
      websocket._originalIpc = isIpcUrl;
      websocket._originalSecure = isSecure;
      websocket._originalHostOrSocketPath = isIpcUrl ? opts.socketPath : parsedUrl.host;
      var userHeaders = options && options.headers;
      options = { ...options, headers: {} };
      if (userHeaders) {
        for (var name of Object.keys(userHeaders))
          options.headers[name.toLowerCase()] = userHeaders[name];
      }
    } else if (websocket.listenerCount("redirect") === 0) {
      var isSameHost = isIpcUrl
        ? websocket._originalIpc ? opts.socketPath === websocket._originalHostOrSocketPath : false
        : websocket._originalIpc ? false : parsedUrl.host === websocket._originalHostOrSocketPath;
      // Credentials go only where the user sent them: never to another host, nor down from TLS.
      if (!isSameHost || (websocket._originalSecure && !isSecure)) {
        delete opts.headers.authorization;
        delete opts.headers.cookie;
        if (!isSameHost)
          delete opts.headers.host;
        opts.auth = undefined;
      }
    }
    if (opts.auth && !options.headers.authorization)
      options.headers.authorization = "Basic " + Buffer.from(opts.auth).toString("base64");
    req = websocket._req = request(opts);
    if (websocket._redirects)
      websocket.emit("redirect", websocket.url, req);
  } else {
    req = websocket._req = request(opts);
  }

  if (opts.timeout) {
    req.on("timeout", () => {
      abortHandshake(websocket, req, "Opening handshake has timed out");
    });
  }

  req.on("error", (err) => {
    if (req === null || req[kAborted])
      return;
    req = websocket._req = null;
    emitErrorAndClose(websocket, err);
  });

  req.on("response", (res) => {
    var location = res.headers.location;
    var statusCode = res.statusCode;
    if (location && opts.followRedirects && statusCode >= 300 && statusCode < 400) {
      if (++websocket._redirects > opts.maxRedirects) {
        abortHandshake(websocket, req, "Maximum redirects exceeded");
        return;
      }
      req.abort();
      var next;
      try {
        next = new URL(location, address);
      } catch {
        emitErrorAndClose(websocket, new SyntaxError("Invalid URL: " + location));
        return;
      }
      initAsClient(websocket, next, protocols, options);
    } else if (!websocket.emit("unexpected-response", req, res)) {
      abortHandshake(websocket, req, "Unexpected server response: " + res.statusCode);
    }
  });

  req.on("upgrade", (res, socket, head) => {
    websocket.emit("upgrade", res);
    // The user may have closed the connection from a listener of the 'upgrade' event.
    if (websocket.readyState !== CONNECTING)
      return;
    req = websocket._req = null;
    var upgrade = res.headers.upgrade;
    if (upgrade === undefined || upgrade.toLowerCase() !== "websocket") {
      abortHandshake(websocket, socket, "Invalid Upgrade header");
      return;
    }
    if (res.headers["sec-websocket-accept"] !== acceptKey(key)) {
      abortHandshake(websocket, socket, "Invalid Sec-WebSocket-Accept header");
      return;
    }
    var serverProtocol = res.headers["sec-websocket-protocol"];
    var protocolError;
    if (serverProtocol !== undefined) {
      if (!protocolSet.size)
        protocolError = "Server sent a subprotocol but none was requested";
      else if (!protocolSet.has(serverProtocol))
        protocolError = "Server sent an invalid subprotocol";
    } else if (protocolSet.size) {
      protocolError = "Server sent no subprotocol";
    }
    if (protocolError) {
      abortHandshake(websocket, socket, protocolError);
      return;
    }
    if (serverProtocol)
      websocket._protocol = serverProtocol;
    var extensionsHeader = res.headers["sec-websocket-extensions"];
    if (extensionsHeader !== undefined) {
      if (!perMessageDeflate) {
        abortHandshake(websocket, socket, "Server sent a Sec-WebSocket-Extensions header but no extension was requested");
        return;
      }
      var extensions;
      try {
        extensions = parseExtensions(extensionsHeader);
      } catch {
        abortHandshake(websocket, socket, "Invalid Sec-WebSocket-Extensions header");
        return;
      }
      var extensionNames = Object.keys(extensions);
      if (extensionNames.length !== 1 || extensionNames[0] !== PerMessageDeflate.extensionName) {
        abortHandshake(websocket, socket, "Server indicated an extension that was not requested");
        return;
      }
      try {
        perMessageDeflate.accept(extensions[PerMessageDeflate.extensionName]);
      } catch {
        abortHandshake(websocket, socket, "Invalid Sec-WebSocket-Extensions header");
        return;
      }
      websocket._extensions[PerMessageDeflate.extensionName] = perMessageDeflate;
    }
    websocket.setSocket(socket, head, {
      generateMask: opts.generateMask,
      maxPayload: opts.maxPayload,
      skipUTF8Validation: opts.skipUTF8Validation,
    });
  });

  if (opts.finishRequest)
    opts.finishRequest(req, websocket);
  else
    req.end();
}

function emitErrorAndClose(websocket, err) {
  websocket._readyState = CLOSING;
  websocket._errorEmitted = true;
  websocket.emit("error", err);
  websocket.emitClose();
}

function netConnect(options) {
  options.path = options.socketPath;
  return net.connect(options);
}

function tlsConnect(options) {
  options.path = undefined;
  if (!options.servername && options.servername !== "")
    options.servername = net.isIP(options.host) ? "" : options.host;
  return (lazyTls || (lazyTls = require("node:tls"))).connect(options);
}

function abortHandshake(websocket, stream, message) {
  websocket._readyState = CLOSING;
  var err = new Error(message);
  if (stream.setHeader) {
    stream[kAborted] = true;
    stream.abort();
    if (stream.socket && !stream.socket.destroyed)
      stream.socket.destroy();
    process.nextTick(emitErrorAndClose, websocket, err);
  } else {
    stream.destroy(err);
    stream.once("error", websocket.emit.bind(websocket, "error"));
    stream.once("close", websocket.emitClose.bind(websocket));
  }
}

function sendAfterClose(websocket, data, cb) {
  if (data) {
    var length = isBlob(data) ? data.size : typeof data === "string" ? Buffer.byteLength(data) : toBuffer(data).length;
    if (websocket._socket)
      websocket._sender._bufferedBytes += length;
    else
      websocket._bufferedAmount += length;
  }
  if (cb) {
    var err = new Error("WebSocket is not open: readyState " + websocket.readyState + " (" + readyStates[websocket.readyState] + ")");
    process.nextTick(cb, err);
  }
}

function receiverOnConclude(code, reason) {
  var websocket = this[kWebSocket];
  websocket._closeFrameReceived = true;
  websocket._closeCode = code;
  // The reason is a view of a socket chunk: a copy keeps that chunk from living on.
  websocket._closeMessage = reason.length === 0 ? EMPTY_BUFFER : Buffer.from(reason);
  if (websocket._socket[kWebSocket] === undefined)
    return;
  websocket._socket.removeListener("data", socketOnData);
  process.nextTick(resumeStream, websocket._socket);
  if (code === 1005)
    websocket.close();
  else
    websocket.close(code, reason);
}

function receiverOnDrain() {
  var websocket = this[kWebSocket];
  if (!websocket.isPaused)
    websocket._socket.resume();
}

function receiverOnError(err) {
  var websocket = this[kWebSocket];
  if (websocket._socket[kWebSocket] !== undefined) {
    websocket._socket.removeListener("data", socketOnData);
    process.nextTick(resumeStream, websocket._socket);
    websocket.close(err[kStatusCode]);
  }
  if (!websocket._errorEmitted) {
    websocket._errorEmitted = true;
    websocket.emit("error", err);
  }
}

function receiverOnFinish() {
  this[kWebSocket].emitClose();
}

function receiverOnMessage(data, isBinary) {
  this[kWebSocket].emit("message", data, isBinary);
}

function receiverOnPing(data) {
  var websocket = this[kWebSocket];
  if (websocket._autoPong && websocket.readyState === OPEN)
    websocket.pong(data, !websocket._isServer, NOOP);
  websocket.emit("ping", data);
}

function receiverOnPong(data) {
  this[kWebSocket].emit("pong", data);
}

function resumeStream(stream) {
  stream.resume();
}

function senderOnError(err) {
  var websocket = this[kWebSocket];
  if (websocket.readyState === CLOSED)
    return;
  if (websocket.readyState === OPEN) {
    websocket._readyState = CLOSING;
    setCloseTimer(websocket);
  }
  this._socket.end();
  if (!websocket._errorEmitted) {
    websocket._errorEmitted = true;
    websocket.emit("error", err);
  }
}

function setCloseTimer(websocket) {
  var socket = websocket._socket;
  websocket._closeTimer = setTimeout(() => socket.destroy(), websocket._closeTimeout);
}

function socketOnClose() {
  var websocket = this[kWebSocket];
  this.removeListener("close", socketOnClose);
  this.removeListener("data", socketOnData);
  this.removeListener("end", socketOnEnd);
  websocket._readyState = CLOSING;
  // Bytes still buffered in a paused socket go to the receiver before it ends.
  var readable = this._readableState;
  if (readable && !readable.endEmitted && !websocket._closeFrameReceived
    && !websocket._receiver._writableState.errorEmitted && readable.length !== 0) {
    var chunk = this.read(readable.length);
    if (chunk)
      websocket._receiver.write(chunk);
  }
  websocket._receiver.end();
  this[kWebSocket] = undefined;
  clearTimeout(websocket._closeTimer);
  if (websocket._receiver._writableState.finished || websocket._receiver._writableState.errorEmitted) {
    websocket.emitClose();
  } else {
    websocket._receiver.on("error", receiverOnFinish);
    websocket._receiver.on("finish", receiverOnFinish);
  }
}

function socketOnData(chunk) {
  if (!this[kWebSocket]._receiver.write(chunk))
    this.pause();
}

function socketOnEnd() {
  var websocket = this[kWebSocket];
  websocket._readyState = CLOSING;
  websocket._receiver.end();
  this.end();
}

function socketOnError() {
  var websocket = this[kWebSocket];
  this.removeListener("error", socketOnError);
  this.on("error", NOOP);
  if (websocket) {
    websocket._readyState = CLOSING;
    this.destroy();
  }
}

// ---- the server

var SERVER_RUNNING = 0, SERVER_CLOSING = 1, SERVER_CLOSED = 2;

class WebSocketServer extends EventEmitter {
  constructor(options, callback) {
    super();
    options = {
      allowSynchronousEvents: true,
      autoPong: true,
      maxPayload: 100 * 1024 * 1024,
      skipUTF8Validation: false,
      perMessageDeflate: false,
      handleProtocols: null,
      clientTracking: true,
      verifyClient: null,
      noServer: false,
      backlog: null,
      server: null,
      host: null,
      path: null,
      port: null,
      WebSocket,
      ...options,
    };
    if ((options.port == null && !options.server && !options.noServer)
      || (options.port != null && (options.server || options.noServer))
      || (options.server && options.noServer))
      throw new TypeError('One and only one of the "port", "server", or "noServer" options must be specified');
    if (options.port != null) {
      this._server = http.createServer((req, res) => {
        var body = http.STATUS_CODES[426];
        res.writeHead(426, { "Content-Length": body.length, "Content-Type": "text/plain" });
        res.end(body);
      });
      this._server.listen(options.port, options.host, options.backlog, callback);
    } else if (options.server) {
      this._server = options.server;
    }
    if (this._server) {
      var emitConnection = this.emit.bind(this, "connection");
      this._removeListeners = addListeners(this._server, {
        listening: this.emit.bind(this, "listening"),
        error: this.emit.bind(this, "error"),
        upgrade: (req, socket, head) => {
          this.handleUpgrade(req, socket, head, emitConnection);
        },
      });
    }
    if (options.perMessageDeflate === true)
      options.perMessageDeflate = {};
    if (options.clientTracking) {
      this.clients = new Set();
      this._shouldEmitClose = false;
    }
    this.options = options;
    this._state = SERVER_RUNNING;
  }

  address() {
    if (this.options.noServer)
      throw new Error('The server is operating in "noServer" mode');
    if (!this._server)
      return null;
    return this._server.address();
  }

  close(cb) {
    if (this._state === SERVER_CLOSED) {
      if (cb) {
        this.once("close", () => {
          cb(new Error("The server is not running"));
        });
      }
      process.nextTick(emitServerClose, this);
      return;
    }
    if (cb)
      this.once("close", cb);
    if (this._state === SERVER_CLOSING)
      return;
    this._state = SERVER_CLOSING;
    if (this.options.noServer || this.options.server) {
      if (this._server) {
        this._removeListeners();
        this._removeListeners = this._server = null;
      }
      if (this.clients && this.clients.size)
        this._shouldEmitClose = true;
      else
        process.nextTick(emitServerClose, this);
    } else {
      var server = this._server;
      this._removeListeners();
      this._removeListeners = this._server = null;
      server.close(() => {
        emitServerClose(this);
      });
    }
  }

  shouldHandle(req) {
    if (this.options.path) {
      var index = req.url.indexOf("?");
      var pathname = index !== -1 ? req.url.slice(0, index) : req.url;
      if (pathname !== this.options.path)
        return false;
    }
    return true;
  }

  handleUpgrade(req, socket, head, cb) {
    socket.on("error", socketOnErrorBeforeUpgrade);
    var key = req.headers["sec-websocket-key"];
    var upgrade = req.headers.upgrade;
    var version = req.headers["sec-websocket-version"];
    if (req.method !== "GET")
      return abortHandshakeOrEmitClientError(this, req, socket, 405, "Invalid HTTP method", { Allow: "GET" });
    if (upgrade === undefined || upgrade.toLowerCase() !== "websocket")
      return abortHandshakeOrEmitClientError(this, req, socket, 400, "Invalid Upgrade header");
    if (key === undefined || !keyPattern.test(key))
      return abortHandshakeOrEmitClientError(this, req, socket, 400, "Missing or invalid Sec-WebSocket-Key header");
    if (version !== "13" && version !== "8")
      return abortHandshakeOrEmitClientError(this, req, socket, 400, "Missing or invalid Sec-WebSocket-Version header", { "Sec-WebSocket-Version": "13, 8" });
    if (!this.shouldHandle(req))
      return abortServerHandshake(socket, 400);

    var protocolsHeader = req.headers["sec-websocket-protocol"];
    var protocols = new Set();
    if (protocolsHeader !== undefined) {
      try {
        protocols = parseSubprotocols(protocolsHeader);
      } catch {
        return abortHandshakeOrEmitClientError(this, req, socket, 400, "Invalid Sec-WebSocket-Protocol header");
      }
    }

    var extensionsHeader = req.headers["sec-websocket-extensions"];
    var extensions = {};
    if (this.options.perMessageDeflate && extensionsHeader !== undefined) {
      var perMessageDeflate = new PerMessageDeflate(this.options.perMessageDeflate, true, this.options.maxPayload);
      try {
        var offers = parseExtensions(extensionsHeader);
        if (offers[PerMessageDeflate.extensionName]) {
          perMessageDeflate.accept(offers[PerMessageDeflate.extensionName]);
          extensions[PerMessageDeflate.extensionName] = perMessageDeflate;
        }
      } catch {
        return abortHandshakeOrEmitClientError(this, req, socket, 400, "Invalid or unacceptable Sec-WebSocket-Extensions header");
      }
    }

    if (this.options.verifyClient) {
      var info = {
        origin: req.headers[version === "8" ? "sec-websocket-origin" : "origin"],
        secure: !!(req.socket.authorized || req.socket.encrypted),
        req,
      };
      if (this.options.verifyClient.length === 2) {
        this.options.verifyClient(info, (verified, code, message, headers) => {
          if (!verified)
            return abortServerHandshake(socket, code || 401, message, headers);
          this.completeUpgrade(extensions, key, protocols, req, socket, head, cb);
        });
        return;
      }
      if (!this.options.verifyClient(info))
        return abortServerHandshake(socket, 401);
    }
    this.completeUpgrade(extensions, key, protocols, req, socket, head, cb);
  }

  completeUpgrade(extensions, key, protocols, req, socket, head, cb) {
    if (!socket.readable || !socket.writable)
      return socket.destroy();
    if (socket[kWebSocket])
      throw new Error("server.handleUpgrade() was called more than once with the same socket, possibly due to a misconfiguration");
    if (this._state > SERVER_RUNNING)
      return abortServerHandshake(socket, 503);
    var headers = [
      "HTTP/1.1 101 Switching Protocols",
      "Upgrade: websocket",
      "Connection: Upgrade",
      "Sec-WebSocket-Accept: " + acceptKey(key),
    ];
    var ws = new this.options.WebSocket(null, undefined, this.options);
    if (protocols.size) {
      var protocol = this.options.handleProtocols ? this.options.handleProtocols(protocols, req) : protocols.values().next().value;
      if (protocol) {
        headers.push("Sec-WebSocket-Protocol: " + protocol);
        ws._protocol = protocol;
      }
    }
    var deflate = extensions[PerMessageDeflate.extensionName];
    if (deflate) {
      headers.push("Sec-WebSocket-Extensions: " + formatExtensions({ [PerMessageDeflate.extensionName]: [deflate.params] }));
      ws._extensions = extensions;
    }
    this.emit("headers", headers, req);
    socket.write(headers.concat("\r\n").join("\r\n"));
    socket.removeListener("error", socketOnErrorBeforeUpgrade);
    ws.setSocket(socket, head, {
      maxPayload: this.options.maxPayload,
      skipUTF8Validation: this.options.skipUTF8Validation,
    });
    if (this.clients) {
      this.clients.add(ws);
      ws.on("close", () => {
        this.clients.delete(ws);
        if (this._shouldEmitClose && !this.clients.size)
          process.nextTick(emitServerClose, this);
      });
    }
    cb(ws, req);
  }
}

function addListeners(server, map) {
  for (var event of Object.keys(map))
    server.on(event, map[event]);
  return function removeListeners() {
    for (var event of Object.keys(map))
      server.removeListener(event, map[event]);
  };
}

function emitServerClose(server) {
  server._state = SERVER_CLOSED;
  server.emit("close");
}

function socketOnErrorBeforeUpgrade() {
  this.destroy();
}

function abortServerHandshake(socket, code, message, headers) {
  message = message || http.STATUS_CODES[code];
  headers = {
    Connection: "close",
    "Content-Type": "text/html",
    "Content-Length": Buffer.byteLength(message),
    ...headers,
  };
  socket.once("finish", socket.destroy);
  socket.end("HTTP/1.1 " + code + " " + http.STATUS_CODES[code] + "\r\n"
    + Object.keys(headers).map((h) => h + ": " + headers[h]).join("\r\n") + "\r\n\r\n" + message);
}

function abortHandshakeOrEmitClientError(server, req, socket, code, message, headers) {
  if (server.listenerCount("wsClientError")) {
    var err = new Error(message);
    server.emit("wsClientError", err, socket, req);
  } else {
    abortServerHandshake(socket, code, message, headers);
  }
}

// ---- a Duplex over a WebSocket

function createWebSocketStream(ws, options) {
  var terminateOnDestroy = true;
  var duplex = new Duplex({ ...options, autoDestroy: false, emitClose: false, objectMode: false, writableObjectMode: false });

  ws.on("message", (message, isBinary) => {
    var data = !isBinary && duplex._readableState.objectMode ? message.toString() : message;
    if (!duplex.push(data))
      ws.pause();
  });
  ws.once("error", (err) => {
    if (duplex.destroyed)
      return;
    // The socket is gone after an error: destroying the stream must not terminate it again.
    terminateOnDestroy = false;
    duplex.destroy(err);
  });
  ws.once("close", () => {
    if (duplex.destroyed)
      return;
    duplex.push(null);
  });

  duplex._destroy = function (err, callback) {
    if (ws.readyState === CLOSED) {
      callback(err);
      process.nextTick(emitStreamClose, duplex);
      return;
    }
    var called = false;
    ws.once("error", (error) => {
      called = true;
      callback(error);
    });
    ws.once("close", () => {
      if (!called)
        callback(err);
      process.nextTick(emitStreamClose, duplex);
    });
    if (terminateOnDestroy)
      ws.terminate();
  };

  duplex._final = function (callback) {
    if (ws.readyState === CONNECTING) {
      ws.once("open", () => duplex._final(callback));
      return;
    }
    if (ws._socket === null)
      return;
    if (ws._socket._writableState.finished) {
      callback();
      if (duplex._readableState.endEmitted)
        duplex.destroy();
    } else {
      ws._socket.once("finish", () => callback());
      ws.close();
    }
  };

  duplex._read = function () {
    if (ws.isPaused)
      ws.resume();
  };

  duplex._write = function (chunk, encoding, callback) {
    if (ws.readyState === CONNECTING) {
      ws.once("open", () => duplex._write(chunk, encoding, callback));
      return;
    }
    ws.send(chunk, callback);
  };

  duplex.on("end", function () {
    if (!this.destroyed && this._writableState.finished)
      this.destroy();
  });
  duplex.on("error", function onError(err) {
    this.removeListener("error", onError);
    this.destroy();
    if (this.listenerCount("error") === 0)
      this.emit("error", err);
  });
  return duplex;
}

function emitStreamClose(stream) {
  stream.emit("close");
}

WebSocket.createWebSocketStream = createWebSocketStream;
WebSocket.Server = WebSocketServer;
WebSocket.WebSocketServer = WebSocketServer;
WebSocket.Receiver = Receiver;
WebSocket.Sender = Sender;
WebSocket.WebSocket = WebSocket;

export default WebSocket;
